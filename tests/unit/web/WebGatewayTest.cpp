// The web gateway without HTTP: what each path answers, the order and words of the lines, and
// that outside texts never become markup or break the JSON.
#include "web/WebGateway.h"
#include "web/LineJson.h"
#include "web/LineStatus.h"
#include "web/PageHtml.h"

#include <gtest/gtest.h>

namespace zentrova::web {
namespace {

// Answer starts from a ready, powered line, lets the case change the state, then derives fresh
// from both ready flags after that change. Only a fresh snapshot gets variables, computed from a
// default CachedLine and PowerRule, so a case that clears UPSReady or DataInUpsStateIsReady ends
// up with no variables at all.
std::shared_ptr<LineSnapshot> Answer(void (*set)(TUpsState&), bool ruleHolds = false) {
    auto snap = std::make_shared<LineSnapshot>();
    snap->state.DataInUpsStateIsReady = snap->state.UPSReady = true;
    snap->state.LedPowerOk = true;
    set(snap->state);
    snap->fresh = snap->state.DataInUpsStateIsReady && snap->state.UPSReady;
    snap->ruleHolds = ruleHolds;
    CachedLine line;
    PowerRule rule;
    if (snap->fresh)
        snap->vars = LineCache::Variables(line, snap->state, rule);
    return snap;
}

// One row per expected classification; name becomes the suffix of the generated test name through
// the lambda at the end of the instantiation.
struct StatusCase {
    const char* name;
    bool agentUp;
    void (*set)(TUpsState&);
    bool ruleHolds;
    const char* word;
    int rank;
};

class LineStatusTest : public testing::TestWithParam<StatusCase> {};

TEST_P(LineStatusTest, WordAndRank) {
    const auto& c = GetParam();
    // The third LineView value is the age in milliseconds, as the JSON test below shows 1200
    // turning into age_s 1.2; the classification checked here does not depend on it.
    LineView view{Answer(c.set, c.ruleHolds), c.agentUp, 500};
    const LineStatus s = ClassifyLine(view);
    EXPECT_EQ(s.word, c.word);
    EXPECT_EQ(s.rank, c.rank);
}

// A lower rank is more urgent. Battery use while the power rule holds (SequenceAboutToStart) is
// reported like a low battery, rank 0. A silent agent outranks whatever the last state said, so
// AgentSilent is agent_silent even with LedOnBattery set. Not yet polled and no link both give
// no_link.
INSTANTIATE_TEST_SUITE_P(
    Cases, LineStatusTest,
    testing::Values(
        StatusCase{"Online", true, [](TUpsState&) {}, false, "online", 4},
        StatusCase{"OnBattery", true, [](TUpsState& s) { s.LedPowerOk = false, s.LedOnBattery = true; }, false,
                   "on_battery", 1},
        StatusCase{"LowBattery", true,
                   [](TUpsState& s) { s.LedPowerOk = false, s.LedOnBattery = s.LedLoBattery = true; }, false,
                   "low_battery", 0},
        StatusCase{"SequenceAboutToStart", true, [](TUpsState& s) { s.LedPowerOk = false, s.LedOnBattery = true; },
                   true, "low_battery", 0},
        StatusCase{"Overload", true, [](TUpsState& s) { s.LedOverLoad = true; }, false, "overload", 1},
        StatusCase{"Overheat", true, [](TUpsState& s) { s.EventOwerHeat = true; }, false, "overheat", 1},
        StatusCase{"SwitchedOff", true, [](TUpsState& s) { s.LedPowerOk = false; }, false, "off", 4},
        StatusCase{"NoLink", true, [](TUpsState& s) { s.UPSReady = false; }, false, "no_link", 2},
        StatusCase{"NotPolledYet", true, [](TUpsState& s) { s.DataInUpsStateIsReady = false; }, false, "no_link", 2},
        StatusCase{"AgentSilent", false, [](TUpsState& s) { s.LedOnBattery = true; }, false, "agent_silent", 3}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LineOrderTest, AlarmsFirstThenLineOrder) {
    auto line = [](int n, const char* word, int rank) {
        WebLine l;
        l.lineNo = n;
        l.status.word = word;
        l.status.rank = rank;
        return l;
    };
    std::vector<WebLine> lines = {line(1, "online", 4),  line(2, "agent_silent", 3), line(3, "on_battery", 1),
                                  line(4, "no_link", 2), line(5, "low_battery", 0),  line(6, "overload", 1)};
    SortForPage(lines);
    std::vector<int> order;
    for (const auto& l : lines)
        order.push_back(l.lineNo);
    EXPECT_EQ(order, (std::vector<int>{5, 3, 6, 4, 2, 1}));
}

// InVoltage_ 22940 must come out as the number 229.40, with two decimals. The serial "0012345"
// stays a quoted string, so its leading zeros survive. The model's quote and newline are escaped
// for JSON, while <b> is left alone because JSON is not markup.
TEST(LineJsonTest, NumbersAsNumbersTextsQuotedAndNoVariablesWithoutData) {
    CachedLine cfg;
    cfg.lineNo = 3;
    auto snap = Answer([](TUpsState& s) {
        s.BatteryCharge = 87;
        s.InVoltage_ = 22940;
        s.SerialUPS.Store("0012345");
        s.UpsModel.Store("Model \"X\"\n<b>");
    });
    const std::string json = LineJson(MakeWebLine(cfg, LineView{snap, true, 1200}));
    // With no name set in the config, the name is built from the line number.
    EXPECT_NE(json.find("\"line\":3,\"name\":\"ИБП 3\",\"state\":\"online\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"age_s\":1.2"), std::string::npos) << json;
    EXPECT_NE(json.find("\"battery.charge\":87"), std::string::npos) << json;
    EXPECT_NE(json.find("\"input.voltage\":229.40"), std::string::npos) << json;
    EXPECT_NE(json.find("\"ups.serial\":\"0012345\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"ups.model\":\"Model \\\"X\\\"\\n<b>\""), std::string::npos) << json;

    // The same snapshot with the agent down reports agent_silent and drops every variable. A
    // default LineView, for a line never heard from, has no age at all.
    const std::string silent = LineJson(MakeWebLine(cfg, LineView{snap, false, 9000}));
    EXPECT_NE(silent.find("\"state\":\"agent_silent\""), std::string::npos);
    EXPECT_EQ(silent.find("battery.charge"), std::string::npos) << silent;
    const std::string never = LineJson(MakeWebLine(cfg, LineView{}));
    EXPECT_EQ(never.find("age_s"), std::string::npos) << never;
}

TEST(PageHtmlTest, OutsideTextsStayText) {
    // All five markup characters are replaced, the single quote by a numeric reference.
    EXPECT_EQ(HtmlEscape("<img src=x onerror=alert(1)>&\"'"), "&lt;img src=x onerror=alert(1)&gt;&amp;&quot;&#39;");
    CachedLine cfg;
    cfg.lineNo = 1;
    cfg.name = "<img src=x onerror=alert(1)>";
    auto snap = Answer([](TUpsState& s) { s.UpsModel.Store("<script>x</script>"); });
    const WebLine line = MakeWebLine(cfg, LineView{snap, true, 0});
    LineRecords records;
    records.logKnown = true;
    records.log.push_back({3, "14.12.2026 00:00:00 <svg onload=alert(2)>"});
    // Both pages must escape the configured name, the model reported by the UPS and the log text.
    for (const std::string& page : {IndexPage({line}), DetailPage(line, &records, 50)}) {
        EXPECT_EQ(page.find("<img"), std::string::npos);
        EXPECT_EQ(page.find("<script>"), std::string::npos);
        EXPECT_EQ(page.find("<svg"), std::string::npos);
        EXPECT_NE(page.find("&lt;img src=x onerror=alert(1)&gt;"), std::string::npos);
    }
}

struct RouteCase {
    const char* path;
    int status;
    const char* type; // prefix of the content type
};

class RouteTest : public testing::TestWithParam<RouteCase> {
protected:
    static void SetUpTestSuite() {
        // Two lines whose agents never answer: the routes do not depend on data, and no test waits.
        std::vector<CachedLine> lines(2);
        for (int i = 0; i < 2; ++i) {
            lines[i].lineNo = i + 1;
            lines[i].host = "127.0.0.1";
            lines[i].port = 1; // nothing listens there
        }
        // One gateway serves every route case and both TEST_F tests. It is started once here and
        // deleted in TearDownTestSuite.
        gateway = new WebGateway(lines, 2000);
        gateway->Start();
    }
    static void TearDownTestSuite() {
        delete gateway;
        gateway = nullptr;
    }
    static WebGateway* gateway;
};
WebGateway* RouteTest::gateway = nullptr;

TEST_P(RouteTest, Answers) {
    const auto& c = GetParam();
    // Handle is called with the path and an empty query map, with no HTTP in between.
    auto reply = gateway->Handle(c.path, {});
    EXPECT_EQ(reply->status, c.status) << c.path;
    EXPECT_TRUE(reply->contentType.starts_with(c.type)) << c.path << ": " << reply->contentType;
}

INSTANTIATE_TEST_SUITE_P(
    Paths, RouteTest,
    testing::Values(
        RouteCase{"/", 200, "text/html"}, RouteCase{"/healthz", 200, "text/plain"},
        RouteCase{"/metrics", 200, "text/plain; version=0.0.4"}, RouteCase{"/api/v1/ups", 200, "application/json"},
        RouteCase{"/api/v1/ups/2", 200, "application/json"}, RouteCase{"/api/v1/ups/3", 404, "application/json"},
        RouteCase{"/api/v1/ups/0", 404, "application/json"}, RouteCase{"/api/v1/ups/+1", 404, "application/json"},
        RouteCase{"/api/v1/ups/1/settings", 404, "application/json"},
        RouteCase{"/api/v1/ups/1/", 404, "application/json"}, RouteCase{"/ups/1x", 404, "text/html"},
        RouteCase{"/static/app.js", 200, "text/javascript"}, RouteCase{"/static/app.css", 200, "text/css"},
        // What a client sends never names a file: every path is looked up in a table.
        RouteCase{"/../etc/passwd", 404, "text/html"}, RouteCase{"/static/../../../etc/passwd", 404, "text/html"},
        RouteCase{"//etc/passwd", 404, "text/html"}, RouteCase{"/static/./app.js", 404, "text/html"},
        RouteCase{"/api/v1/ups/1/../../../../etc/passwd", 404, "application/json"}));

TEST_F(RouteTest, BadQueriesAreRefused) {
    // A rows value that is not a number is refused, and so is zero.
    EXPECT_EQ(gateway->Handle("/api/v1/ups/1/log", {{"rows", "many"}})->status, 400);
    EXPECT_EQ(gateway->Handle("/api/v1/ups/1/log", {{"rows", "0"}})->status, 400);
    EXPECT_EQ(gateway->Handle("/api/v1/ups/1/history", {{"since", "nan"}})->status, 400);
    // A silent agent: nothing known yet, said so rather than an empty list.
    EXPECT_EQ(gateway->Handle("/api/v1/ups/1/history", {})->status, 503);
}

TEST_F(RouteTest, MetricsSayTheAgentIsDown) {
    const std::string text = gateway->Handle("/metrics", {})->body;
    // The up series is labelled with host:port and the line number, and is 0 because nothing
    // listens on port 1. Without data, no battery series is written.
    EXPECT_NE(text.find("zentrova_up{ups=\"127.0.0.1:1\",line=\"1\"} 0\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("zentrova_battery_charge_percent"), std::string::npos) << text;
}

} // namespace
} // namespace zentrova::web
