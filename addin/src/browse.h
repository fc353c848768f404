#pragma once

#include "dialogs.h"

namespace ovw::addin {

// The Cardfile field of dialogs 7002 and 7004, which a chosen file fills.
inline constexpr int kCardfileField = 1001;

// The Browse button of dialogs 7002 and 7004: the organiser's file-open
// dialog from the library OVDLGDLL, which may be missing.
void BrowseForCardfile(DialogWindow& dialog);

}  // namespace ovw::addin
