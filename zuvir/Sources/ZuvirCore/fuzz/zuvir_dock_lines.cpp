// Reads arbitrary bytes as a dock socket line in both directions; whatever
// decodes is encoded again, and that line must decode to the same message.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "ZuvirCore/DockProtocol.hpp"

namespace {

template <typename Message>
void roundTrip(std::string_view line) {
  const auto message = Message::decode(line);
  if (!message) return;
  const auto again = Message::decode(message->encodedLine());
  if (!again || !(*again == *message)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  (void)ZuvirCore::DockProtocol::type(line);
  roundTrip<ZuvirCore::ToHelper>(line);
  roundTrip<ZuvirCore::FromHelper>(line);
  return 0;
}
