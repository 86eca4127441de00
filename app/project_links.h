#pragma once

namespace vantorm {

// The project's web page (Web Page command, About box) and the support mailbox (About box).
inline constexpr const char* kWebPageAddress = "https://vantorm.org/";
inline constexpr const char* kSupportMailbox = "support@vantorm.org";

}  // namespace vantorm
