// Linking: the `r` fields become references to the rows whose key they hold, the `l` fields
// references to the texts of another table's list.

#include "data/dbTable.h"
#include "data/dbTableLocal.h"

namespace {

constexpr const char* kLinkFunction = "dbFillExternals";

// Linear search in which the first of several equal keys wins. The key is whatever the first 8
// bytes hold now, so a table that is a target of r fields should start with a plain number such as
// x, not a field that turns into an address.
const uint8_t* FindRowByKey(const dbTable& table, uint64_t key) {
    if (!table.rows) {
        return nullptr;
    }
    for (int32_t i = 0; i < table.itemCount; ++i) {
        const uint8_t* row = table.rows + static_cast<size_t>(i) * static_cast<size_t>(table.rowSize);
        if (dbReadU64(row, 0) == key) {
            return row;
        }
    }
    return nullptr;
}

}  // namespace

int32_t dbFindTableById(const dbTable* tables, int32_t count, uint64_t id) {
    for (int32_t i = 0; i < count; ++i) {
        if (tables[i].tableId == id) {
            return i;
        }
    }
    return -1;
}

// The lists run parallel to the tables: lists[i] belongs to tables[i]. Target tables must be
// parsed first, and a table may be linked only once, since a second run would look up the stored
// addresses as keys.
bool dbFillExternals(int32_t index, const dbStringList* lists, dbTable* tables, int32_t count) {
    if (index < 0 || index >= count) {
        return false;
    }
    dbTable& table = tables[index];
    if (table.itemCount > 0 && (!table.rows || dbRowWidth(table) > table.rowSize)) {
        DB_LOG(kLinkFunction, "%s: the rows were not parsed\n", table.name);
        return false;
    }
    bool linked = true;
    int32_t offset = 0;
    int32_t reference = 0;
    for (int32_t field = 0; field < table.fieldCount; ++field) {
        const char type = table.fieldTypes[field];
        const int32_t width = dbFieldWidth(type);
        if (type == 'r' || type == 'l') {
            // Steps once for each r or l field, matching the order in which ReadFieldLine stored
            // the ids.
            const uint64_t id = table.referenceTableIds[reference++];
            const int32_t target = dbFindTableById(tables, count, id);
            if (target < 0) {
                DB_LOG(kLinkFunction, "%s col %d: no table has the id %llu\n", table.name, field + 1,
                       static_cast<unsigned long long>(id));
                // Ends at once, leaving columns before this one already linked.
                return false;
            }
            for (int32_t row = 0; row < table.itemCount; ++row) {
                uint8_t* out = table.rows + static_cast<size_t>(row) * static_cast<size_t>(table.rowSize) + offset;
                const uint64_t value = dbReadU64(out, 0);
                const void* found = type == 'r' ? static_cast<const void*>(FindRowByKey(tables[target], value))
                                                : static_cast<const void*>(dbFindText(lists[target], value));
                // A value that is not found stays in the field as a number, and the loop goes on
                // so that the log names every bad reference. After a false such fields must not be
                // read as addresses.
                if (found) {
                    dbWriteRef(out, 0, found);
                } else if (type == 'r') {
                    DB_LOG(kLinkFunction, "\t-->Bdd error on %s col %d lig %d", table.name, field + 1, row + 1);
                    linked = false;
                } else {
                    DB_LOG(kLinkFunction, "\n\t-->Error:Reference (%llu) to External List (#%d) wasn't found !",
                           static_cast<unsigned long long>(value), target);
                    linked = false;
                }
            }
        }
        // Advances for all letters: with x, h, r the reference lies at 16.
        offset += width;
    }
    return linked;
}
