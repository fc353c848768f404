// The library's exports. The linker version script (ovwami.map) keeps every
// other symbol local.

#include "addin/include/ovwami.h"

#include "addin/src/macros.h"
#include "addin/src/texts.h"

namespace {

// The working texts start out empty every time the library is loaded.
__attribute__((constructor)) void OnLibraryLoad() { ovw::addin::ClearWorkingTexts(); }

// No exception may leave the library: the host is not C++ and would abort.
// An export that meets one (a lack of memory) gives its failure result.
template <typename Result, typename Call>
Result Guarded(Result failure, Call call) noexcept {
    try {
        return call();
    } catch (...) {
        return failure;
    }
}

constexpr int16_t kCancelled = OVW_CANCELLED;
constexpr int16_t kNoDataFile = OVW_NO_DATA_FILE;
constexpr int16_t kNotAcknowledged = OVW_NOT_ACKNOWLEDGED;
constexpr int16_t kNoDialog = static_cast<int16_t>(0xFF00);

}  // namespace

extern "C" {

int16_t WEP(int16_t) { return 1; }

int16_t SELECTCARD(OVW_HWND owner, const char* title, const char* no_reply, const char* blank_reply) {
    return Guarded(kCancelled, [&] { return ovw::addin::SelectCard(owner, title, no_reply, blank_reply); });
}
uint16_t SELECTCARDPROC(OVW_HWND dialog, uint16_t message, uint16_t wparam, int32_t lparam) {
    return Guarded(uint16_t {0}, [&] { return ovw::addin::SelectCardProc(dialog, message, wparam, lparam); });
}
int16_t SELECTCARDS(OVW_HWND owner, const char* title) {
    return Guarded(kCancelled, [&] { return ovw::addin::SelectCards(owner, title); });
}
uint16_t SELECTCARDSPROC(OVW_HWND dialog, uint16_t message, uint16_t wparam, int32_t lparam) {
    return Guarded(uint16_t {0}, [&] { return ovw::addin::SelectCardsProc(dialog, message, wparam, lparam); });
}
int16_t ENTERCOMMENT(OVW_HWND owner, const char* title) {
    return Guarded(kCancelled, [&] { return ovw::addin::EnterComment(owner, title); });
}
uint16_t ENTERCOMMENTPROC(OVW_HWND dialog, uint16_t message, uint16_t wparam, int32_t lparam) {
    return Guarded(uint16_t {0}, [&] { return ovw::addin::EnterCommentProc(dialog, message, wparam, lparam); });
}
int16_t INSTALL(OVW_HWND owner) {
    return Guarded(kNoDialog, [&] { return ovw::addin::Install(owner); });
}
uint16_t INSTALLPROC(OVW_HWND dialog, uint16_t message, uint16_t wparam, int32_t lparam) {
    return Guarded(uint16_t {0}, [&] { return ovw::addin::InstallProc(dialog, message, wparam, lparam); });
}
int16_t UPDATECARD(const char* label, const char* document) {
    return Guarded(kNotAcknowledged, [&] { return ovw::addin::UpdateCard(label, document); });
}
int16_t MERGECREATE(char* data_file, char* cardfile) {
    return Guarded(kNoDataFile, [&] { return ovw::addin::MergeCreate(data_file, cardfile); });
}
int16_t MERGEUPDATE(const char* label, const char* document, const char* cardfile) {
    return Guarded(kNotAcknowledged, [&] { return ovw::addin::MergeUpdate(label, document, cardfile); });
}
int16_t FILLIN(char* data_file, char* directory) {
    return Guarded(kNoDataFile, [&] { return ovw::addin::FillIn(data_file, directory); });
}
int16_t WINFAX(OVW_HWND owner, char* name, char* number, const char* title) {
    return Guarded(kCancelled, [&] { return ovw::addin::WinFax(owner, name, number, title); });
}
uint16_t WINFAXPROC(OVW_HWND dialog, uint16_t message, uint16_t wparam, int32_t lparam) {
    return Guarded(uint16_t {0}, [&] { return ovw::addin::WinFaxProc(dialog, message, wparam, lparam); });
}

// Required by the DDE machinery; the add-in is a pure client and never serves.
uint32_t DDECALLBACK(uint16_t, uint16_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) { return 0; }

}  // extern "C"
