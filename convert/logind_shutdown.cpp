#include "convert/logind_shutdown.h"

#include <systemd/sd-bus.h>

namespace vantorm {

bool LogindShutdown::PowerOff() {
    sd_bus* bus = nullptr;
    if (sd_bus_open_system(&bus) < 0) return false;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    // The argument lets polkit ask the user for authorisation where its rules say so.
    const int result = sd_bus_call_method(bus, "org.freedesktop.login1", "/org/freedesktop/login1",
                                          "org.freedesktop.login1.Manager", "PowerOff", &error, nullptr, "b", 1);
    sd_bus_error_free(&error);
    sd_bus_unref(bus);
    return result >= 0;
}

}  // namespace vantorm
