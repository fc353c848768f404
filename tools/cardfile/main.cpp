// ovw-cardfile: a substitute for the organiser's cardfile application. It owns
// the bus name dde.Orvella on the session bus and answers the cardfile
// conversation from a cardfile text file.
//
//   ovw-cardfile serve [--help] [--] CARDFILE
//   ovw-cardfile --help | --version

#include <systemd/sd-bus.h>
#include <systemd/sd-event.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/regular_file.h"
#include "platform/dde/cardfile_words.h"
#include "platform/dde/dde_contract.h"
#include "tools/cardfile/cardfile_server.h"

namespace {

using ovw::cardfile::CardfileServer;
using ovw::cardfile::Outcome;

using ovw::dde::kErrorNoConversation;
using ovw::dde::kErrorNoData;
const std::string kBusName = std::string(ovw::dde::kBusNamePrefix) + std::string(ovw::dde::kCardfileService);

struct BusUnref {
    // Flushing first sends replies that are still queued; a plain unref would not wait for them.
    void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
struct EventUnref {
    void operator()(sd_event* event) const { sd_event_unref(event); }
};
struct SlotUnref {
    void operator()(sd_bus_slot* slot) const { sd_bus_slot_unref(slot); }
};
struct MessageUnref {
    void operator()(sd_bus_message* m) const { sd_bus_message_unref(m); }
};

// The view points into the message and is good only as long as the message lives; nothing is
// copied. Each call moves the read position on by one array. The result is 0 on success and a
// negative errno value otherwise, with out left as it was.
int ReadBytes(sd_bus_message* m, std::string_view& out) {
    const void* data = nullptr;
    std::size_t size = 0;
    const int r = sd_bus_message_read_array(m, 'y', &data, &size);
    if (r < 0) return r;
    out = size ? std::string_view(static_cast<const char*>(data), size) : std::string_view();
    return 0;
}

int NoConversation(sd_bus_error* error) {
    // sd_bus_error_set fills in the error and returns a negative value; a handler that returns
    // this value makes sd-bus send the error as the reply.
    return sd_bus_error_set(error, kErrorNoConversation, "the topic is not taken");
}

// Says on standard error why the server refused what it was asked.
void ReportRefusal(CardfileServer& server) {
    // Taking the text also clears it, so one failure is not printed again after the next call.
    const std::string error = server.TakeError();
    if (!error.empty()) std::fprintf(stderr, "ovw-cardfile: %s\n", error.c_str());
}

int OnRequest(sd_bus_message* m, void* userdata, sd_bus_error* error) {
    auto* server = static_cast<CardfileServer*>(userdata);
    std::string_view topic, item;
    std::uint16_t format = 0;
    // The reads must follow the argument order declared in kServerVtable. The format is read as
    // the signature demands, but it has no influence on the answer.
    int r = ReadBytes(m, topic);
    if (r >= 0) r = ReadBytes(m, item);
    if (r >= 0) r = sd_bus_message_read(m, "q", &format);
    if (r < 0) return r;
    const auto answer = server->Request(topic, item);
    // The two refusals go out under different error names, so a client can tell a topic that is
    // not served from an item that has nothing to offer.
    if (answer.outcome == Outcome::NoConversation) return NoConversation(error);
    if (answer.outcome == Outcome::NoData) return sd_bus_error_set(error, kErrorNoData, "no data for the item");
    sd_bus_message* raw = nullptr;
    // The reply is built by hand because the short reply call would want the bytes of an array one
    // by one as arguments.
    r = sd_bus_message_new_method_return(m, &raw);
    if (r < 0) return r;
    std::unique_ptr<sd_bus_message, MessageUnref> reply(raw);
    static const char kNothing = 0;
    // An empty answer is still a normal reply: the size of 0 keeps the byte of kNothing out of the
    // message.
    r = sd_bus_message_append_array(reply.get(), 'y', answer.data.empty() ? &kNothing : answer.data.data(),
                                    answer.data.size());
    if (r < 0) return r;
    // With no bus given, sd-bus sends the message on the connection it belongs to.
    return sd_bus_send(nullptr, reply.get(), nullptr);
}

int OnExecute(sd_bus_message* m, void* userdata, sd_bus_error* error) {
    auto* server = static_cast<CardfileServer*>(userdata);
    std::string_view topic, command;
    int r = ReadBytes(m, topic);
    if (r >= 0) r = ReadBytes(m, command);
    if (r < 0) return r;
    // A zero that some clients send along is not part of the command.
    if (!command.empty() && command.back() == '\0') command.remove_suffix(1);
    // A refused command is still a normal reply that carries the negative acknowledgement; a bus
    // error is sent only when the topic is not taken.
    const auto word = server->Execute(topic, command);
    ReportRefusal(*server);
    if (!word) return NoConversation(error);
    return sd_bus_reply_method_return(m, "u", *word);
}

int OnPoke(sd_bus_message* m, void* userdata, sd_bus_error* error) {
    auto* server = static_cast<CardfileServer*>(userdata);
    std::string_view topic, item, data;
    std::uint16_t format = 0;
    int r = ReadBytes(m, topic);
    if (r >= 0) r = ReadBytes(m, item);
    // The format lies between item and data in the message, so it has to be read to reach the
    // data, though its value is not used.
    if (r >= 0) r = sd_bus_message_read(m, "q", &format);
    if (r >= 0) r = ReadBytes(m, data);
    if (r < 0) return r;
    // Unlike the command in OnExecute, the data goes on with any terminating zero, which Poke
    // itself removes.
    const auto word = server->Poke(topic, item, data);
    ReportRefusal(*server);
    if (!word) return NoConversation(error);
    return sd_bus_reply_method_return(m, "u", *word);
}

// The bus connection is gone (the bus daemon ended or dropped it): nobody can
// reach the server any more, so it ends rather than run on unseen.
int OnDisconnected(sd_bus_message*, void* userdata, sd_bus_error*) {
    std::fprintf(stderr, "ovw-cardfile: the connection to the session bus was lost\n");
    // The user data of this handler is the event loop, not the server. The 1 becomes the result of
    // sd_event_loop and so the exit status of the program.
    sd_event_exit(static_cast<sd_event*>(userdata), 1);
    return 0;
}

// sd-bus keeps using this table while the object is published, so it must outlive the slot. It
// checks a call against the input signature before a handler runs; the signatures and the reads in
// the handlers therefore have to be changed together.
const sd_bus_vtable kServerVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Request", "ayayq", "ay", OnRequest, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Execute", "ayay", "u", OnExecute, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Poke", "ayayqay", "u", OnPoke, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

constexpr const char* kHelp =
    "Usage: ovw-cardfile serve [--] CARDFILE\n"
    "  or:  ovw-cardfile --help | --version\n"
    "\n"
    "Answers the add-in's cardfile conversation on the session bus from the cards\n"
    "of CARDFILE, as the organiser's cardfile application would, and writes the\n"
    "comments posted to cards back to it. Runs until SIGINT or SIGTERM.\n"
    "\n"
    "  -h, --help     show this help and exit\n"
    "  -V, --version  show the program's version and exit\n"
    "\n"
    "Exit status: 0 stopped by a signal; 1 the cardfile could not be read, or the\n"
    "bus could not be reached or its name taken; 2 a usage error.\n";

int Usage(const char* problem) {
    std::fprintf(stderr, "ovw-cardfile: %s\nTry 'ovw-cardfile --help'.\n", problem);
    return 2;
}

// r is a negative errno value, as sd-bus and sd-event return it, hence the changed sign for
// strerror.
int Fail(const char* what, int r) {
    std::fprintf(stderr, "ovw-cardfile: %s: %s\n", what, std::strerror(-r));
    return 1;
}

// The order of setup matters. The cardfile is loaded first, so an unreadable one never claims the
// bus name, and the object is published before the name is requested, so a client that sees the
// name finds the methods. The server is declared before the bus objects and thus destroyed after
// them, which keeps the pointer handed to the handlers valid. Every failure on the way returns 1
// and releases what was set up so far.
int Serve(const char* path) {
    CardfileServer server;
    std::string error;
    if (!server.Open(path, error)) {
        std::fprintf(stderr, "ovw-cardfile: %s\n", error.c_str());
        return 1;
    }

    // SIGTERM and SIGINT end the event loop, so the bus name is given back cleanly.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    // sd-event takes a signal only if it is already blocked; unblocked, the signal would end the
    // process at once instead of reaching the loop.
    sigprocmask(SIG_BLOCK, &signals, nullptr);

    sd_event* rawEvent = nullptr;
    int r = sd_event_default(&rawEvent);
    if (r < 0) return Fail("event loop", r);
    std::unique_ptr<sd_event, EventUnref> event(rawEvent);
    // Without a handler, sd-event ends the loop when the signal arrives and takes the null user
    // data as exit code 0.
    sd_event_add_signal(event.get(), nullptr, SIGTERM, nullptr, nullptr);
    sd_event_add_signal(event.get(), nullptr, SIGINT, nullptr, nullptr);

    sd_bus* rawBus = nullptr;
    r = sd_bus_open_user(&rawBus);
    if (r < 0) return Fail("cannot connect to the session bus", r);
    std::unique_ptr<sd_bus, BusUnref> bus(rawBus);

    sd_bus_slot* rawSlot = nullptr;
    r = sd_bus_add_object_vtable(bus.get(), &rawSlot, ovw::dde::kObjectPath, ovw::dde::kInterface, kServerVtable,
                                 &server);
    if (r < 0) return Fail("cannot publish /dde", r);
    std::unique_ptr<sd_bus_slot, SlotUnref> slot(rawSlot);

    sd_bus_slot* rawWatch = nullptr;
    // sd-bus raises this signal itself within the process when the connection ends; it does not
    // come from the bus daemon, which could no longer send it.
    r = sd_bus_match_signal(bus.get(), &rawWatch, "org.freedesktop.DBus.Local", "/org/freedesktop/DBus/Local",
                            "org.freedesktop.DBus.Local", "Disconnected", OnDisconnected, event.get());
    if (r < 0) return Fail("cannot watch the bus connection", r);
    std::unique_ptr<sd_bus_slot, SlotUnref> watch(rawWatch);

    // Flags of 0 mean neither waiting in line for the name nor replacing its owner, so a second
    // server fails here instead of standing by unnoticed.
    r = sd_bus_request_name(bus.get(), kBusName.c_str(), 0);
    if (r < 0) return Fail("cannot own dde.Orvella (is another cardfile server running?)", r);
    // Owning the name, no other server can be saving this cardfile now: any
    // copy beside it was left by a server that died while saving.
    ovw::files::RemoveStaleCopies(server.OpenPath());
    // Calls are handled only once the loop runs, so no poke can start a save while the stale
    // copies are being removed.
    r = sd_bus_attach_event(bus.get(), event.get(), SD_EVENT_PRIORITY_NORMAL);
    if (r < 0) return Fail("event loop", r);

    std::printf("ovw-cardfile: serving %s as %s\n", server.OpenPath().c_str(), kBusName.c_str());
    // Standard output is buffered in blocks when it goes to a pipe or file; without the flush, a
    // program waiting for this line would not see it while the loop runs.
    std::fflush(stdout);
    r = sd_event_loop(event.get());
    sd_bus_detach_event(bus.get());
    if (r < 0) return Fail("event loop", r);
    // This is the code the loop was ended with: 0 after a signal, 1 after a lost connection.
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    // Without arguments the command is empty, matches none of the words below and ends in the
    // usage error.
    const std::string_view command = argc > 1 ? argv[1] : "";
    if (command == "--help" || command == "-h") {
        std::fputs(kHelp, stdout);
        return 0;
    }
    if (command == "--version" || command == "-V") {
        std::puts("ovw-cardfile 1.00");
        return 0;
    }
    if (command != "serve") return Usage(argc > 1 ? "the command is serve" : "no command given");
    // After "serve", options come before the cardfile; "--" ends them, so a
    // cardfile whose name begins with "-" can still be served.
    std::vector<const char*> names;
    // Until "--", a dash argument counts as an option even after a name. "serve -- -cards.txt"
    // serves "-cards.txt", while "serve -cards.txt" is a usage error. A lone "-" is taken as a
    // name because of the size test.
    bool options = true;
    for (int i = 2; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (options && arg == "--") {
            options = false;
        } else if (options && (arg == "--help" || arg == "-h")) {
            std::fputs(kHelp, stdout);
            // Arguments are taken from left to right, so help wins over a mistake that comes later
            // but not over an unknown option before it.
            return 0;
        } else if (options && arg.size() > 1 && arg.front() == '-') {
            const std::string problem = "unknown option '" + std::string(arg) + "'";
            return Usage(problem.c_str());
        } else {
            names.push_back(argv[i]);
        }
    }
    // Counted after the loop, so that "serve --help" works without a cardfile.
    if (names.size() != 1) return Usage("serve needs exactly one CARDFILE");
    return Serve(names.front());
}
