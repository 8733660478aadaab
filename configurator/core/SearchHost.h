#pragma once
// What a search or probe reports while it runs: the lines of the search log, the status bar, the
// UPSes found and the rows that answered a check. The window forwards these to its thread; the
// headless scan prints them.
#include <string>

namespace zentrova::tessbar {

struct FoundUps {
    std::string connect; // connect string of the new line
    std::string name;    // model text
    std::string mapCom;  // when set: [ComPorts] mapCom = mapDevice is added with the line
    std::string mapDevice;
};

class SearchHost {
public:
    virtual ~SearchHost() = default;
    virtual void AppendLine(const std::string& line) = 0;
    // Replaces the last line of the log (appends when the log is empty).
    virtual void ReplaceLastLine(const std::string& line) = 0;
    virtual void Status(const std::string& text) = 0;
    virtual void Found(const FoundUps& ups) = 0;
    virtual void RowAnswered(int row) = 0;
};

} // namespace zentrova::tessbar
