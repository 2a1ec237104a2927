#!/usr/bin/env python3
# Writes small-set.qvwheel and small-set.json with python's own zlib and
# hashlib, independently of our writer, so the container layout stays pinned:
#   "QVWHEEL1" | u16 LE version 1 | u32 LE payload length | raw DEFLATE | SHA-256 of all before
import hashlib, json, struct, zlib

doc = {
    "format": "quorvelle-wheel-set",
    "version": 3,
    "name": "Small set",
    "pages": [{
        "id": "5E2D8C1A-3B4F-4A6E-9C7D-0F1E2D3C4B5A",
        "name": "Bass",
        "slots": [
            {"id": "0B7E3F21-9A4C-4D2E-8F6A-1C3B5D7E9F02", "content": {"item": "places/ana/Racks/Sub.adg"}},
            {"id": "7C9A1E3B-5D2F-4B8A-9E6C-3A1F5B7D9C04", "content": {"folder": "A1B2C3D4-E5F6-4A7B-8C9D-0E1F2A3B4C5D"}},
        ],
    }],
    "folders": [{"id": "A1B2C3D4-E5F6-4A7B-8C9D-0E1F2A3B4C5D", "name": "Keys", "items": ["plugin/Acme Piano"]}],
    "itemColors": {"plugin/Acme Piano": "#4B3FD9"},
    "names": {"places/ana/Racks/Sub.adg": "Sub"},
    "identities": {"places/ana/Racks/Sub.adg": {"name": "Sub", "kind": "rack", "fileName": "Sub.adg", "size": 2048}},
    "meta": {"name": "Small set", "created": "2026-01-02", "appVersion": "1.0.0", "minAppVersion": "1.0.0"},
}
payload_json = json.dumps(doc, sort_keys=True, separators=(",", ":"), ensure_ascii=False).encode()
compressor = zlib.compressobj(9, zlib.DEFLATED, -15)
payload = compressor.compress(payload_json) + compressor.flush()
head = b"QVWHEEL1" + struct.pack("<HI", 1, len(payload)) + payload
open("small-set.json", "wb").write(payload_json)
open("small-set.qvwheel", "wb").write(head + hashlib.sha256(head).digest())
