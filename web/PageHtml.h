#pragma once
// The pages as the server renders them, so they read with scripts off; the page's script then
// refreshes them from the JSON. Every outside text goes through HtmlEscape.
#include "shared/TextUtils.h"
#include "web/LineJson.h"
#include "web/RecordCache.h"

#include <string>
#include <string_view>
#include <vector>

namespace zentrova::web {

// Text for an element's content or a quoted attribute value: the same escaping as the agent's mail.
using zentrova::HtmlEscape;

// lines: in the page's order.
std::string IndexPage(const std::vector<WebLine>& lines);
// records: null when the line's history and log are not known yet.
std::string DetailPage(const WebLine& line, const LineRecords* records, int logRows);
std::string NotFoundPage();

} // namespace zentrova::web
