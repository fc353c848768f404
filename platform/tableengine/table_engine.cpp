/*
 * Puts a table engine in front of the one in the loadable module, so that callers hold an ordinary
 * TableEngine while the library behind it is loaded only on demand. EngSetDefaults may come first
 * and is remembered; EngStart loads the module, creates its engine, hands over the defaults and
 * forwards the start. From then on calls go straight through, until EngStop destroys the inner
 * engine and returns the object to its unloaded state. The reason for a failed load is kept in one
 * text shared by the whole process, beside the result code that EngStart returns.
 */
#include "platform/tableengine/table_engine.h"

#include <string>

#include "common/civil_days.h"
#include "common/module_places.h"
#include "common/module_search.h"
#include "platform/tableengine/engine_module.h"

namespace ovw {
namespace {

// The table library and everything it pulls in (glib, gsf, xml2, ICU) sit
// in a module of their own, loaded when a 2.0 calendar is first read, so
// that the other conversions do not pay for loading them at every start.

// Why the last load found no module, for the user.
std::string& ModuleProblem() {
    // Every load in the process writes this one text, so it describes the latest attempt,
    // whichever engine or caller made it.
    static std::string problem;
    return problem;
}

// The module's entry points, or nothing when no candidate loads.
struct LoadedModule {
    ModuleHandle handle;
    OvwTableEngineCreateFn create = nullptr;
    OvwTableEngineDestroyFn destroy = nullptr;
};

LoadedModule LoadModule() {
    std::string problem;
    ModuleHandle handle = OpenModule(PlacesOfThisModule(kTableEngineVariable, kTableEngineModuleName),
                                     {"OvwTableEngineCreate", "OvwTableEngineDestroy"}, problem);
    if (!handle) {
        ModuleProblem() = "the table engine module could not be loaded: " + problem;
        return {};
    }
    // A success wipes the reason left by an earlier failure.
    ModuleProblem().clear();
    // Both entries are looked up while handle still owns the module; the return statement moves it
    // away.
    auto create = ModuleEntry<OvwTableEngineCreateFn>(handle, "OvwTableEngineCreate");
    auto destroy = ModuleEntry<OvwTableEngineDestroyFn>(handle, "OvwTableEngineDestroy");
    return LoadedModule {std::move(handle), create, destroy};
}

// The arguments of EngSetDefaults, held here because no engine may exist yet to take them.
struct Defaults {
    std::int16_t swapSize = 0, tables = 0, recordBuffers = 0, locks = 0, files = 0;
    std::uint8_t sortOrder = kEngDefaultSortOrder;
};

// Stands for the module's engine: keeps the defaults until EngStart has
// loaded the module, then passes every operation on. Without a module no
// table opens and every handle is unknown.
class ModuleTableEngine : public TableEngine {
public:
    // engine_ is a raw pointer, so the module's engine is released only through EngStop; after an
    // explicit stop this second call does nothing.
    ~ModuleTableEngine() override { EngStop(); }

    EngResult EngSetDefaults(std::int16_t swapSize, std::int16_t tables, std::int16_t recordBuffers, std::int16_t locks,
                             std::int16_t files, std::uint8_t sortOrder) override {
        // Kept even while an engine is running: EngStop discards that engine, and the one a later
        // EngStart creates needs the same values.
        defaults_ = {swapSize, tables, recordBuffers, locks, files, sortOrder};
        if (engine_) return engine_->EngSetDefaults(swapSize, tables, recordBuffers, locks, files, sortOrder);
        return kEngOk;
    }

    EngResult EngStart(std::string_view clientName, std::int16_t mode) override {
        // A repeated start finds engine_ set and is passed on without loading again.
        if (!engine_ && !load()) return kEngNoEngineModule;
        return engine_->EngStart(clientName, mode);
    }

    EngResult EngOpenTable(const std::string& fileName, EngHandle& table, std::int16_t index,
                           std::int16_t saveEvery) override {
        // Cleared before the check, so a failed open leaves 0 and not an old handle in the
        // caller's variable.
        table = 0;
        if (!engine_) return kEngNotStarted;
        return engine_->EngOpenTable(fileName, table, index, saveEvery);
    }

    EngResult EngOpenTableSalvaging(const std::string& fileName, EngHandle& table, std::uint16_t& lostBlocks) override {
        table = 0;
        lostBlocks = 0;
        if (!engine_) return kEngNotStarted;
        return engine_->EngOpenTableSalvaging(fileName, table, lostBlocks);
    }

    EngResult EngOpenRecord(EngHandle table, EngHandle& record) override {
        record = 0;
        return engine_ ? engine_->EngOpenRecord(table, record) : kEngBadHandle;
    }

    EngResult EngFirst(EngHandle table) override { return engine_ ? engine_->EngFirst(table) : kEngBadHandle; }

    EngResult EngFetch(EngHandle table, EngHandle record) override {
        return engine_ ? engine_->EngFetch(table, record) : kEngBadHandle;
    }

    EngResult EngGetShort(EngHandle record, std::int16_t column, std::int16_t& value) override {
        value = 0;
        return engine_ ? engine_->EngGetShort(record, column, value) : kEngBadHandle;
    }

    EngResult EngGetDate(EngHandle record, std::int16_t column, EngDate& value) override {
        value = 0;
        return engine_ ? engine_->EngGetDate(record, column, value) : kEngBadHandle;
    }

    EngResult EngGetText(EngHandle record, std::int16_t column, std::span<char> buffer) override {
        if (engine_) return engine_->EngGetText(record, column, buffer);
        // The same order as in the pxlib engine: an empty buffer is refused before the handle is
        // considered, since it has no room even for the terminating zero.
        if (buffer.empty()) return kEngBadArgument;
        buffer[0] = '\0';
        return kEngBadHandle;
    }

    EngResult EngSplitDate(EngDate date, std::int16_t& month, std::int16_t& day, std::int16_t& year) override {
        month = day = year = 0;
        // This call takes no handle, so without an engine the answer is "not started" rather than
        // a bad handle.
        return engine_ ? engine_->EngSplitDate(date, month, day, year) : kEngNotStarted;
    }

    EngResult EngNext(EngHandle table) override { return engine_ ? engine_->EngNext(table) : kEngBadHandle; }

    EngResult EngCloseTable(EngHandle table) override {
        return engine_ ? engine_->EngCloseTable(table) : kEngBadHandle;
    }

    EngResult EngStop() override {
        if (!engine_) return kEngOk;
        EngResult r = engine_->EngStop();
        // The destroy entry belongs to module_, so the engine must go before module_ is reset.
        // Clearing engine_ is what makes later calls report an unloaded engine.
        module_.destroy(engine_);
        engine_ = nullptr;
        module_ = {};
        return r;
    }

private:
    bool load() {
        LoadedModule module = LoadModule();
        // LoadModule has already recorded the reason here.
        if (!module.create) return false;
        TableEngine* engine = module.create(kTableEngineModuleVersion);
        // The module's create entry returns null when the version number differs from its own. The
        // members are still untouched, so a later EngStart tries again.
        if (!engine) {
            ModuleProblem() = "the table engine module could not be loaded: it was built for another version";
            return false;
        }
        module_ = std::move(module);
        engine_ = engine;
        const Defaults& d = defaults_;
        // Done before EngStart forwards the start. The pxlib engine keeps just the sort order and
        // compares it with that of each table it opens.
        engine_->EngSetDefaults(d.swapSize, d.tables, d.recordBuffers, d.locks, d.files, d.sortOrder);
        return true;
    }

    Defaults defaults_;
    LoadedModule module_;
    // Made and freed by the module, never by this side.
    TableEngine* engine_ = nullptr;
};

}  // namespace

std::unique_ptr<TableEngine> MakeTableEngine() { return std::make_unique<ModuleTableEngine>(); }

// OpenModule opens the module never to be unloaded: the handle may go.
bool LoadTableEngineModule() { return LoadModule().create != nullptr; }

// The reference is to the shared text itself, so a later load changes what it reads; it is empty
// after a successful one.
const std::string& EngineModuleProblem() { return ModuleProblem(); }

// The texts are literals, so the returned views stay valid. A value outside the listed codes falls
// through to the last line.
std::string_view EngResultMeaning(EngResult result) {
    switch (result) {
    case kEngOk: return "success";
    case kEngNotStarted: return "the table engine was not started";
    case kEngCannotOpen: return "the file is missing or cannot be read";
    case kEngNotATable: return "not a table of this format";
    case kEngWrongColumns: return "not the thirteen columns of a 2.0 calendar";
    case kEngSortOrder: return "the table's sort order is not the accepted one";
    case kEngBadHandle: return "no open table or record of that handle";
    case kEngNoColumn: return "no column of that number";
    case kEngWrongType: return "the column holds another type";
    case kEngNoRow: return "no current row, or it cannot be read";
    case kEngEndOfTable: return "there is no further row";
    case kEngBadArgument: return "a buffer of no size, or a date that is no date";
    case kEngTooManyHandles: return "too many open tables or records";
    case kEngNoEngineModule: return "the table engine module could not be loaded";
    }
    return "an unknown result";
}

EngDate EngDateOf(int year, int month, int day) {
    // 0 is the blank date, which the pxlib engine's EngSplitDate splits into zeros.
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > 31) return 0;
    // 1 January of year 1 is day 1.
    return static_cast<EngDate>(DaysFromCivil(year, month, day) - DaysFromCivil(1, 1, 1) + 1);
}

}  // namespace ovw
