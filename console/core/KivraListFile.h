#pragma once
// The console's list file Kivra.ini: the Main keys, and the rows of the list in sections UpsList
// and Ups1 ... UpsN. Windows-1251 on disk, UTF-8 in memory.
#include "console/core/UpsListTable.h"
#include "shared/FileIo.h"

#include <string>

namespace zentrova::console {

struct KivraMainKeys {
    int ReceiveTimeout = 500; // ms
    int OnlyViewMode = 0;
    int StartHide = 1;
    int MaxParallelPolls = 64; // state requests of a polling pass under way at once
};

enum class ListFileStatus {
    Loaded,  // read (a missing file reads as an empty list)
    Refused, // too large, not a regular file, unreadable, binary or UTF-16: the list is empty and
             // the file must not be written over, or its rows would be lost
};

class KivraListFile {
public:
    // A list file above this size is refused: 1024 rows take some 200 kB.
    static constexpr size_t kMaxFileSize = 16u << 20;
    // LineCount beyond this is taken as damage and cut, so a stray number cannot stall the start.
    static constexpr int kMaxRows = 65536;

    explicit KivraListFile(std::string path) : m_path(std::move(path)) {}
    const std::string& Path() const { return m_path; }

    // Read with default; a missing key is written back with its default, unless the file is one
    // ReadListUPS refuses (it is then never written).
    KivraMainKeys ReadMainKeys() const;

    // Empties the table and loads it from the file (ReadListUPS), in time linear in its rows: one row
    // for each section Ups1 ... UpsLineCount the file holds (a missing section gives no row). When
    // refused, why says what is wrong with the file, in Russian, for the user.
    ListFileStatus ReadListUPS(UpsListTable& table, std::string* why = nullptr) const;
    // Writes LineCount and every row in table order (SaveUpsList). Other keys and sections of the
    // file stay as they were. False when the file could not be written.
    bool SaveUpsList(const UpsListTable& table) const;

    // Seeds the table from the agents' configuration file of this computer (ImportUpsList): one
    // top-level row per UPS line, named after its connect string. Reads tessbarPath only, never
    // writes it. False when that file does not exist (the table is then left alone).
    static bool ImportUpsList(const std::string& tessbarPath, UpsListTable& table);

private:
    // Empty when the file may be read and written (a missing file may); otherwise why not.
    static std::string Refusal(const FileImage& image);

    std::string m_path;
};

} // namespace zentrova::console
