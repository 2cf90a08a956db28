// The package loaded as the host shell loads it: dlopen, the info table,
// Initialize, IniProc opening the receipt screen, Finalize.
#include "ger11400/module/Package.h"

#include "host/services/Halvora.h"
#include "tests/support/ServerProcess.h"

#include "tk/Toolkit.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>
#include <vector>

namespace {

// Looks up an exported function by name and casts its address to the pointer type F. The check
// here does not stop the test: a missing name yields a null pointer, and the caller's ASSERT_TRUE
// over all four pointers stops before one is called.
template <class F>
F Symbol(void* handle, const char* name) {
    void* address = dlsym(handle, name);
    EXPECT_NE(address, nullptr) << name << ": " << dlerror();
    return reinterpret_cast<F>(address);
}

// Counts visible receipt screens only, so a closed form that still awaits disposal does not add to
// the result.
int Screens() {
    int count = 0;
    for (tk::TForm* form : tk::Screen().Forms())
        count += form->ClassName() == "TfrmEntEstRecMerc" && form->Visible() ? 1 : 0;
    return count;
}

TEST(PackageTest, TheLoadedPackageOpensTheReceiptScreen) {
    tk::UseHeadless();
    test_support::ServerConfig config;
    config.initDemo = true;
    test_support::ServerProcess server(config);
    const host::Settings saved = Halvora::Current();
    host::Settings settings = saved;
    settings.serverHost = server.host();
    settings.serverPort = server.port();
    settings.database = server.db();
    Halvora::Configure(settings);
    // The receipt screen is an MDI child, so the application gets its main form before the package
    // opens anything.
    tk::TForm* main = tk::Application().CreateForm<tk::TForm>("frmPrincipal");
    tk::Application().SetMainForm(main);
    main->Show();

    // RTLD_NOW makes an unresolved symbol fail here instead of at its first use. RTLD_LOCAL keeps
    // the package's names out of the global lookup, so they are reached through the handle.
    void* handle = dlopen(GR_PACKAGE_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    const auto table = Symbol<const PackageInfoTable* (*)()>(handle, "GetPackageInfoTable");
    const auto initialize = Symbol<void (*)()>(handle, "Initialize");
    const auto finalize = Symbol<void (*)()>(handle, "Finalize");
    const auto iniProc = Symbol<void (*)()>(handle, "IniProc");
    ASSERT_TRUE(table && initialize && finalize && iniProc);

    std::vector<std::string> units;
    for (int i = 0; i < table()->UnitCount; ++i) units.emplace_back(table()->Units[i].Name);
    EXPECT_EQ(units, (std::vector<std::string>{"Cli_ger11401", "Cli_ger11402", "Cli_ger11400"}));

    initialize();
    EXPECT_TRUE(tk::Application().Dispatch(iniProc));
    // The second run has to reuse the open screen: the count below stays 1.
    EXPECT_TRUE(tk::Application().Dispatch(iniProc));
    EXPECT_EQ(Screens(), 1);
    auto* screen = tk::Application().Find<tk::TForm>("frmEntEstRecMerc");
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->Caption(), "Recebimento de Mercadorias");
    EXPECT_EQ(tk::Require<tk::TMaskEdit>(*screen, "medCdFilial").Text(), "0001");
    EXPECT_EQ(tk::Require<tk::TEdit>(*screen, "edtNmFilial").Text(), "Matriz São Paulo");

    tk::CloseForm(*screen);
    tk::Application().ProcessMessages();
    EXPECT_EQ(Screens(), 0);
    EXPECT_TRUE(tk::Application().Dispatch(iniProc));
    EXPECT_EQ(Screens(), 1);

    // Finalize leaves the form references alone, so the reopened screen still belongs to the
    // application. It has to be destroyed before dlclose, because its destructor's code lies in
    // the library.
    finalize();
    tk::Application().DestroyComponents();
    dlclose(handle);
    Halvora::Configure(saved);
}

}  // namespace
