// The convert job: one DOS calendar of the upload converted as `ovconv
// convert` converts it, into a fresh folder; the answer is a zip of the
// calendar file, its to-do file when one was written, and the status lines.
#include <optional>
#include <vector>

#include "common/files.h"
#include "common/status.h"
#include "common/text.h"
#include "converter/ovwfile/target_writer.h"
#include "converter/run/conversion_run.h"
#include "converter/support/clock.h"
#include "converter/web/jobs/job_fields.h"
#include "converter/web/jobs/job_json.h"
#include "converter/web/jobs/job_upload.h"
#include "converter/web/jobs/job_zip.h"
#include "converter/web/jobs/web_jobs.h"

namespace ovw::web {
namespace {

constexpr std::string_view kStatusFileName = "status.txt";

// The status lines as the status window shows them, kept as text for
// status.txt: a wait for Enter is a line end, and waits for nothing.
class TextSink final : public StatusSink {
public:
    void write(std::string_view text) override { text_.append(text); }
    void endLine() override { text_ += '\n'; }
    void waitForEnter() override { endLine(); }
    const std::string& text() const { return text_; }

private:
    std::string text_;
};

// The day the run takes as today, for the job's life; the system's date
// again after it.
class TodayScope {
public:
    explicit TodayScope(const std::optional<CivilDate>& today) : fixed_(today.has_value()) {
        if (fixed_) SetFixedToday(*today);
    }
    ~TodayScope() {
        if (fixed_) ClearFixedToday();
    }
    TodayScope(const TodayScope&) = delete;
    TodayScope& operator=(const TodayScope&) = delete;

private:
    bool fixed_;
};

// The DOS edition of the source; the refusal for any other file.
std::optional<JobAnswer> CheckDosSource(const std::string& source, Edition& type) {
    const std::optional<Edition> seen = DetectEdition(source);
    if (seen && IsWindowsEdition(*seen))
        return ErrorAnswer(422, source + ": is already a calendar of the Windows edition");
    if (!seen) return ErrorAnswer(422, source + ": is no calendar of the organiser");
    type = *seen;
    return std::nullopt;
}

// A failed check of the run, as the command line reports it.
JobAnswer CheckFailureAnswer(const CheckFailure& failure, const RunChoices& choices) {
    const std::string text = TrimBlanks(DisplayText(failure.message));
    switch (failure.focus) {
    case FocusTarget::InputFile: return ErrorAnswer(422, choices.source + ": " + text);
    case FocusTarget::StartDate:
    case FocusTarget::EndDate: return ErrorAnswer(400, text);
    case FocusTarget::OutputFile: break;
    }
    return ErrorAnswer(422, text);
}

}  // namespace

JobAnswer ConvertJob(const std::string& upload, const JobOptions& options) {
    return RunInUpload(upload, [&](const UploadFolder& folder) {
        RunChoices choices;
        std::optional<CivilDate> today;
        if (auto refusal = ReadConvertFields(options, choices, today)) return *refusal;
        if (auto refusal = ChosenCalendar(folder, options.path, choices.source)) return *refusal;
        if (auto refusal = CheckDosSource(choices.source, choices.type)) return *refusal;
        const TodayScope day(today);
        const ScratchFolder scratch;
        const std::string name = FileNameOf(DefaultTargetName(choices.source));
        choices.target = scratch.file(name);
        // The folder is fresh: nothing there to be asked about.
        if (auto failure = CheckRunChoices(choices, [](std::string_view) { return false; }))
            return CheckFailureAnswer(*failure, choices);
        TextSink sink;
        if (RunConversion(choices, sink) != RunOutcome::Written)
            return ErrorAnswer(422, choices.source + ": nothing to convert in the range; no calendar was written");
        std::vector<ZipMember> members {{name, ReadBack(choices.target)}};
        const std::string toDos = ToDoName(choices.target);
        if (FileExists(toDos)) members.push_back({FileNameOf(toDos), ReadBack(toDos)});
        members.push_back({std::string(kStatusFileName), scratch.relative(sink.text())});
        JobAnswer answer;
        answer.contentType = "application/zip";
        answer.body = ZipArchive(members);
        answer.fileName = name.substr(0, name.rfind('.')) + ".zip";
        return answer;
    });
}

}  // namespace ovw::web
