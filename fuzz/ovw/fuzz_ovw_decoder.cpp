// The .OVW decoder must survive any calendar or to-do file, and every text
// and note it hands on must lie inside the file.
#include <cstdint>

#include "converter/readers/ovw/ovw_decoder.h"
#include "fuzz/support/fuzz_input.h"

namespace {

class Reading : public ovw::cal::CalendarVisitor {
public:
    void appointment(const ovw::cal::Appointment& a) override { touch(a.text, a.note); }
    void repeating(const ovw::cal::RepeatingAppointment& r) override { touch(r.appointment.text, r.appointment.note); }
    void toDo(const ovw::cal::ToDo& t) override { touch(t.text, t.note); }
    unsigned sum = 0;

private:
    // Reading every byte lets the sanitizer see a view outside the file.
    void touch(std::string_view text, std::string_view note) {
        for (char c : text) sum += static_cast<unsigned char>(c);
        for (char c : note) sum += static_cast<unsigned char>(c);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ovw::fuzz::NullSink sink;
    Reading items;
    (void)ovw::DecodeOvwFile({data, size}, "fuzz.OVW", items, sink);
    return 0;
}
