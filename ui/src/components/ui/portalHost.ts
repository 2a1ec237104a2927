// Menus, popovers and tooltips render into one host that undoes the root zoom
// for the positioning library; each popup re-applies the text scale itself.

const HOST_ID = "ui-zoom-portal-host";

export function portalHost(): HTMLElement | null {
  if (typeof document === "undefined") return null;
  let el = document.getElementById(HOST_ID);
  if (!el || !el.isConnected) {
    el = document.createElement("div");
    el.id = HOST_ID;
    document.body.appendChild(el);
  }
  return el;
}

export function usePortalHost(): HTMLElement | null {
  return portalHost();
}
