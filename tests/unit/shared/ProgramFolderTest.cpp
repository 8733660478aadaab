#include "shared/ProgramFolder.h"

#include <gtest/gtest.h>

namespace zentrova {
namespace {

// Which folder a program uses: ZENTROVA_HOME first, then a Data/ beside the executable, then the
// packaged default; a source build (no default) always stays beside its executable.
struct FolderCase {
    const char* name;
    const char* home;
    bool dataBeside;
    const char* defaultFolder;
    const char* expected;
};

class ProgramFolderChoice : public testing::TestWithParam<FolderCase> {};

TEST_P(ProgramFolderChoice, PicksTheFolderInOrder) {
    const FolderCase& c = GetParam();
    EXPECT_EQ(ChooseProgramFolder(c.home, "/usr/lib/zentrova", c.dataBeside, c.defaultFolder), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProgramFolderChoice,
    testing::Values(FolderCase{"HomeWinsOverEverything", "/srv/ups//", true, "/var/lib/zentrova", "/srv/ups"},
                    FolderCase{"EmptyHomeIsUnset", "", false, "/var/lib/zentrova", "/var/lib/zentrova"},
                    FolderCase{"DataBesideTheExecutableWins", nullptr, true, "/var/lib/zentrova", "/usr/lib/zentrova"},
                    FolderCase{"PackagedDefaultWithoutDataBeside", nullptr, false, "/var/lib/zentrova/",
                               "/var/lib/zentrova"},
                    FolderCase{"SourceBuildStaysBesideItsExecutable", nullptr, false, "", "/usr/lib/zentrova"}),
    [](const testing::TestParamInfo<FolderCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace zentrova
