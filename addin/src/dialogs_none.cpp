// Builds without the Qt windows: no dialog can be shown.

#include "addin/src/dialogs.h"

namespace ovw::addin {

int RunDialog(int, OVW_HWND, OVW_DLGPROC) { return -1; }

DialogWindow* FindDialog(OVW_HWND) { return nullptr; }

}  // namespace ovw::addin
