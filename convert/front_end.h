#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "convert/messages.h"
#include "convert/records.h"

namespace vantorm {

enum class MessageIcon { Error, Warning };

// What the conversion control needs from a front-end (the desktop windows or the command line).
// Every call returns only after the front-end has handled it; calls from the worker thread are
// carried out on the front-end's own thread where it has one.
class ConvertFrontEnd {
public:
    virtual ~ConvertFrontEnd() = default;

    // A private message to the windows (UM_ITEM_DONE carries the entry as wParam).
    virtual void Send(PrivateMessage message, std::uintptr_t wParam, std::intptr_t lParam) = 0;
    // The entry's row shows its new status, or is removed (see UpdateEntryRow).
    virtual void UpdateRow(ConvertItem& item) = 0;
    // A message box with an OK button. An empty caption means the front-end's default caption.
    virtual void ShowMessage(const std::string& text, const std::string& caption, MessageIcon icon) = 0;
    // A Yes/No question; true for Yes.
    virtual bool AskYesNo(const std::string& text, const std::string& caption) = 0;
    // The failure dialog: 0 "Do not convert the remain items", 1 "Continue convert the remain items".
    virtual int AskAfterFailure() = 0;
    // The stop dialog: 0 stop current only, 1 stop all, 2 stop but multiplex; nullopt for Cancel.
    virtual std::optional<int> AskStop() = 0;
    // The ten-second shutdown countdown: true when it ran out or OK was pressed.
    virtual bool ConfirmShutdown() = 0;
    // Hands the front-end's waiting events to their handlers (used while the quit check waits).
    virtual void PumpEvents() {}
    virtual void BringToFront() {}
    // The preview pane forgets the last picture.
    virtual void ClearPreview() {}
};

// Turns the computer off; the platform decides whether the user may.
class SystemShutdown {
public:
    virtual ~SystemShutdown() = default;
    virtual bool PowerOff() = 0;
};

}  // namespace vantorm
