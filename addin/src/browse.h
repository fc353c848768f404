#pragma once

#include "addin/src/dialog_controls.h"
#include "addin/src/dialogs.h"

namespace ovw::addin {

// The Browse button of dialogs 7002 and 7004: the organiser's file-open
// dialog from the library OVDLGDLL, which may be missing.
void BrowseForCardfile(DialogWindow& dialog);

}  // namespace ovw::addin
