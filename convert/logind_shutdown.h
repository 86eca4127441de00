#pragma once

#include "convert/front_end.h"

namespace vantorm {

// Turns the computer off through systemd-logind's PowerOff on the system bus. logind asks polkit
// whether this user may; a refusal leaves everything as it was.
class LogindShutdown : public SystemShutdown {
public:
    bool PowerOff() override;
};

}  // namespace vantorm
