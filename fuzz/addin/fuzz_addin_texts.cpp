// Texts from outside the add-in: document markup, numbers in replies, version
// resources, profile files, and the items a cardfile server is asked for.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <span>
#include <string>
#include <unistd.h>

#include "addin/src/merge.h"
#include "addin/src/version_resource.h"
#include "platform/profile/profile_store.h"
#include "tools/cardfile/cardfile_server.h"

// Hands the same bytes to each parser in turn and drops the results; only a length over a limit,
// or a fixture that fails to open, aborts. The profile file is rewritten for each input, while the
// cardfile server is built on the first and kept for later ones.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    std::string markup = text;
    ovw::addin::StripMarkup(markup);
    if (markup.size() > 255) std::abort();

    (void)ovw::addin::ReplyNumber(text);
    (void)ovw::addin::VersionTextOf(std::span(data, size));

    // The process id keeps fuzzers running side by side out of each other's file.
    static const std::string path = "/tmp/fuzz_addin_texts." + std::to_string(::getpid()) + ".ini";
    {
        // The block's end closes the stream, so the text is written out before the profile calls
        // read it.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << text;
    }
    const std::string value = ovw::profile::GetPrivateProfileString("Macro", "Cardfile", "", 79, path);
    if (value.size() > 79) std::abort();
    (void)ovw::profile::GetPrivateProfileInt("Macro", "Selection", 0, path);

    static ovw::cardfile::CardfileServer server = [] {
        const std::string cards = "/tmp/fuzz_addin_texts." + std::to_string(::getpid()) + ".ovc";
        // The unnamed stream closes at the end of this statement, before Open reads the cards.
        std::ofstream(cards)
            << "fields: A\tB\ncard: SMITH\nmarked\nvalues: a\tb\nphones: 1\ncard: JONES\nvalues: c\td\n";
        ovw::cardfile::CardfileServer s;
        std::string error;
        if (!s.Open(cards, error)) std::abort();
        return s;
    }();
    (void)server.Request(server.OpenPath().string(), text);
    (void)server.Request("CurrentInfo", text);
    return 0;
}
