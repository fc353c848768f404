#include "addin/src/browse.h"

#include <dlfcn.h>

#include <array>
#include <cstdint>
#include <memory>

#include "addin/src/settings.h"
#include "addin/src/texts.h"

namespace ovw::addin {
namespace {

// Found the way the system's loader finds libraries (LD_LIBRARY_PATH, the
// add-in's run path: its own folder in the build tree, the tools' private
// folder once installed; the system directories), never the current directory.
constexpr const char* kDialogLibrary = "libovdlgdll.so";
constexpr std::uint16_t kOpenDialogFlags = 102;

using OpenDlgFunction = std::int16_t (*)(std::uint16_t parent, char* fileName, const char* filter,
                                         const char* defaultExtension, const char* title, std::uint16_t flags);

struct LibraryCloser {
    void operator()(void* library) const { dlclose(library); }
};

}  // namespace

void BrowseForCardfile(DialogWindow& dialog) {
    std::array<char, 145> fileName {};
    CopyText(fileName, ReadSetting("Cardfile", kCardfileDialogLength));
    std::int16_t chosen = 0;
    if (std::unique_ptr<void, LibraryCloser> library {dlopen(kDialogLibrary, RTLD_NOW | RTLD_LOCAL)}) {
        if (auto openDlg = reinterpret_cast<OpenDlgFunction>(dlsym(library.get(), "OpenDlg"))) {
            // No top-level window of class "Orvella" exists on this platform.
            const std::uint16_t parent = 0;
            chosen = openDlg(parent, fileName.data(), "Orvella (*.OVC)|*.ovc||", "ovc", "Open", kOpenDialogFlags);
        }
    }
    if (chosen != 0) {
        fileName.back() = '\0';
        dialog.SetItemText(kCardfileField, fileName.data());
    }
    dialog.FocusItem(0, false);
}

}  // namespace ovw::addin
