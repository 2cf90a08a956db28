// Loading a screen package with dlopen: the entries run in order, and a
// package that cannot be used is refused with a message naming it.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <fstream>

#include "shell/Package.h"
#include "shell/tests/ShellProcess.h"
#include "tests/support/TempDir.h"
#include "tk/Toolkit.h"

namespace {

// Asks the loaded fixture library for one of its counters. RTLD_NOLOAD yields a handle only when
// the library is already in the process, so this helper can't load it by accident; -1 means it
// isn't resident or has no such symbol. A successful dlopen still takes a reference, which dlclose
// gives back.
int FixtureCount(const char* name) {
    void* handle = dlopen(shell_test::FixturePackagePath().c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!handle) return -1;
    auto* counter = reinterpret_cast<int (*)()>(dlsym(handle, name));
    const int value = counter ? counter() : -1;
    dlclose(handle);
    return value;
}

class PackageTest : public ::testing::Test {
protected:
    void SetUp() override { tk::UseHeadless(); }
    void TearDown() override { tk::Application().DestroyComponents(); }
};

TEST_F(PackageTest, LoadInitializesOnceIniProcOpensTheScreenUnloadFinalizes) {
    shell::Package package(shell_test::FixturePackagePath());
    package.Load();
    package.Load();
    EXPECT_EQ(FixtureCount("FixtureInitCount"), 1);
    EXPECT_EQ(package.Units(), (std::vector<std::string>{"Fixture_a", "Fixture_b"}));

    package.IniProc();
    tk::TForm* screen = tk::Screen().ActiveForm();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->Name(), "frmFixture");
    EXPECT_TRUE(screen->Visible());

    // The screen goes while the package is still loaded, because destroying it may run code that
    // lives in the library.
    tk::Application().DestroyComponents();
    package.Unload();
    // A count of 1 here also shows that the library stays resident after Unload(); otherwise
    // FixtureCount would return -1.
    EXPECT_EQ(FixtureCount("FixtureFinalCount"), 1);
    package.Unload();
    EXPECT_EQ(FixtureCount("FixtureFinalCount"), 1);
}

TEST_F(PackageTest, UnusablePackagesAreRefusedWithTheReason) {
    test_support::TempDir dir("gr-package");
    const auto text = dir / "libPkg_texto.so";
    std::ofstream(text) << "not a library\n";
    // Each message is the expected beginning only. The third ends in ": " because the loader's own
    // reason follows it and differs between systems.
    const struct {
        std::filesystem::path file;
        std::string message;
    } cases[] = {
        {dir / "missing.so", "Pacote não encontrado: " + (dir / "missing.so").string()},
        {dir.path(), "Pacote não encontrado: " + dir.path().string()},
        {text, "Não foi possível carregar o pacote " + text.string() + ": "},
        {shell_test::BrokenPackagePath(),
         "O pacote " + shell_test::BrokenPackagePath() + " não exporta a função 'IniProc'."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        shell::Package package(c.file);
        try {
            package.Load();
            ADD_FAILURE() << "loaded";
        } catch (const shell::PackageError& e) {
            // rfind with position 0 can match only at the start, so this is a prefix test.
            EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << e.what();
        }
        EXPECT_FALSE(package.Loaded());
        EXPECT_THROW(package.IniProc(), shell::PackageError);
    }
}

}  // namespace
