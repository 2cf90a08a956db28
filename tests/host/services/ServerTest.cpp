// Server connections, the result check, by-reference arguments, the wait
// animation and the stock routines, against a real appserver with demo data.
#include "Fixture.h"

#include "host/forms/ShowAvi.h"
#include "host/services/Consiste.h"
#include "host/services/Estoque.h"
#include "host/services/Halvora.h"
#include "host/services/NetConnection.h"

#include "data/ClientDataSet.h"
#include "tests/support/ServerProcess.h"
#include "tests/support/TempDir.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace {

using host::ByRef;
using host::TNetConnection;

// Tests the path from a screen to the application server: open a connection, call a server method,
// check the result and act on it. One demo server is shared by the suite, and SetUp points the
// process-wide settings at it, while TearDown puts the old ones back. Connections read those
// settings each time they open, so a test redirects one by calling Configure and closing it.
// Failures travel as results until CheckResultServ shows them and, when asked, abandons the
// action, which UserAction reports as false.
class ServerTest : public HostTest {
protected:
    static void SetUpTestSuite() {
        test_support::ServerConfig config;
        config.initDemo = true;
        server_ = std::make_unique<test_support::ServerProcess>(config);
    }
    static void TearDownTestSuite() { server_.reset(); }

    void SetUp() override {
        HostTest::SetUp();
        // Kept before anything is changed, since Configure replaces the settings of the whole
        // process.
        saved_ = Halvora::Current();
        host::Settings s = saved_;
        s.serverHost = server_->host();
        s.serverPort = server_->port();
        Halvora::Configure(s);
    }
    void TearDown() override {
        Halvora::Configure(saved_);
        HostTest::TearDown();
    }

    // A connection as the screens make one: errors as results, the address
    // read from the host when it opens.
    TNetConnection* Connection(const std::string& module) {
        // The counter gives each connection of a test its own name: net1, then net2.
        auto* net = tk::Application().Create<TNetConnection>("net" + std::to_string(++count_));
        net->SetServerName(module);
        net->SetThrowException(false);
        // Runs on each real opening, not on each call, so beforeConnect_ counts how often the
        // connection was opened. It captures this, so the connection must not open once the test
        // object is gone.
        net->BeforeConnect = [net, this](tk::TObject* sender) {
            EXPECT_EQ(sender, net);
            ++beforeConnect_;
            net->SetPort(Halvora::WebPort());
            net->SetHost(Halvora::WebURL());
        };
        return net;
    }

    // Runs `action` as one user action; true when it ran to its end.
    static bool UserAction(const std::function<void()>& action) { return tk::Application().Dispatch(action); }

    static std::unique_ptr<test_support::ServerProcess> server_;
    host::Settings saved_;
    int count_ = 0;
    int beforeConnect_ = 0;
};

// Defined outside the class because the static member is not inline.
std::unique_ptr<test_support::ServerProcess> ServerTest::server_;

const char* kGer = "Ger11400.rdmEntEstRecMerc";

TEST_F(ServerTest, GoodResultGivesItsPacket) {
    TNetConnection* net = Connection(kGer);
    net->Open();
    EXPECT_TRUE(net->Connected());
    EXPECT_EQ(beforeConnect_, 1);
    EXPECT_EQ(net->Port(), server_->port());

    // For a good result the check hands back the packet itself, ready for SetData.
    const nlohmann::json packet =
        Consiste::CheckResultServ(net->AppServer().Call("GetNumero", {"0001", "", "T"}), true, 0);
    data::TClientDataSet cdsNumero;
    cdsNumero.SetData(packet);
    EXPECT_GT(cdsNumero.RecordCount(), 0);
    EXPECT_EQ(cdsNumero.FieldByName("NRENTREGA").AsString().size(), 10u);
    EXPECT_EQ(platform->Pending(), 0u);  // no dialog for a good result
}

TEST_F(ServerTest, FailedResultShowsTheServerMessageAndAbandons) {
    TNetConnection* net = Connection("Est.rdmEstoque");
    // The result is kept in a variable because it is checked twice below, once abandoning the
    // action and once not.
    const host::TServerResult result = net->AppServer().Call("ValidacaoProduto", {"0001", "99.99.999999"});
    ASSERT_FALSE(result.ok);
    EXPECT_EQ(result.error, "Produto 99.99.999999 não cadastrado.");

    std::string shown;
    bool ranOn = false;
    AnswerNext("OK", &shown);
    // The check runs as a user action because its true flag abandons the action; UserAction turns
    // that into false instead of letting it escape into the test.
    EXPECT_FALSE(UserAction([&] {
        Consiste::CheckResultServ(result, true, 0);
        ranOn = true;
    }));
    EXPECT_EQ(shown, result.error);
    EXPECT_FALSE(ranOn);

    // Without the abandon flag the message is shown and the check gives null.
    AnswerNext("OK", &shown);
    // No UserAction is needed with the flag false: the check returns, and a caller must be ready
    // for a null packet.
    EXPECT_TRUE(Consiste::CheckResultServ(result, false, 0).is_null());
}

TEST_F(ServerTest, UnreachableServerIsAFailedResultNamingTheAddress) {
    // Starting a server and stopping it yields a port where nothing listens any more. The port is
    // read before the stop.
    test_support::ServerProcess gone;
    const int port = gone.port();
    gone.stop();
    host::Settings s = Halvora::Current();
    s.serverPort = port;
    Halvora::Configure(s);

    TNetConnection* net = Connection(kGer);
    // With ThrowException off, Open does not report the failure; it comes out in the result of the
    // next call.
    EXPECT_NO_THROW(net->Open());  // the screens open their connections whatever happens
    const host::TServerResult result = net->AppServer().Call("GetNumero", {"0001", "", "T"});
    EXPECT_FALSE(result.ok);
    const std::string expected =
        "Não foi possível conectar ao servidor de aplicação em 127.0.0.1:" + std::to_string(port) + ".";
    EXPECT_EQ(result.error, expected);

    std::string shown;
    AnswerNext("OK", &shown);
    EXPECT_FALSE(UserAction([&] { Consiste::CheckResultServ(result, true, 0); }));
    EXPECT_EQ(shown, expected);

    // With ThrowException the same failure is an exception.
    net->SetThrowException(true);
    // Only the ThrowException switch has changed, so the same call on the same connection now
    // throws where it gave a failed result before.
    EXPECT_THROW(net->AppServer().Call("GetNumero", {"0001", "", "T"}), host::EServerError);
}

TEST_F(ServerTest, ByReferenceArgumentHoldsTheServerValue) {
    TNetConnection* net = Connection(kGer);

    // No number: the server draws a new one into the variable.
    std::string number;
    // The branch goes in by value, while ByRef lets the call write to the local string: empty
    // before, ten characters after.
    auto r = net->AppServer().Call("GetEntregMerc_Before", {"0001", ByRef(number)});
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(number.size(), 10u);
    data::TClientDataSet header;
    header.SetData(r.result);
    // The drawn number belongs to no stored delivery yet, so the header packet opens but has no
    // row.
    EXPECT_TRUE(header.IsEmpty());

    // An existing delivery keeps its number and comes back.
    std::string existing = "0000000001";
    r = net->AppServer().Call("GetEntregMerc_Before", {"0001", ByRef(existing)});
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(existing, "0000000001");
    header.SetData(r.result);
    EXPECT_EQ(header.RecordCount(), 1);

    // A refused call leaves the variable as it was.
    std::string untouched = "keep";
    r = net->AppServer().Call("GetEntregMerc_Before", {"000001", ByRef(untouched)});
    EXPECT_FALSE(r.ok);
    // A caller can therefore keep its old value after a failure without making a copy first.
    EXPECT_EQ(untouched, "keep");
}

TEST_F(ServerTest, ConnectionReadsTheAddressEachTimeItOpens) {
    TNetConnection* net = Connection(kGer);
    EXPECT_FALSE(net->Connected());
    // A call on a closed connection opens it first.
    EXPECT_TRUE(net->AppServer().Call("GetConsiteErros").ok);
    EXPECT_TRUE(net->Connected());
    EXPECT_EQ(beforeConnect_, 1);
    net->Open();  // already open: nothing runs
    EXPECT_EQ(beforeConnect_, 1);
    net->Close();
    EXPECT_FALSE(net->Connected());
    net->Open();
    // A close followed by an open runs the handler again, which is how a changed address gets
    // picked up.
    EXPECT_EQ(beforeConnect_, 2);

    // An address that cannot be used: a failed result, or an exception with ThrowException.
    net->Close();
    host::Settings s = Halvora::Current();
    s.serverHost = "";
    Halvora::Configure(s);
    // The connection was closed first, so this call reopens it and reads the empty host. On an
    // open connection the new settings would not have been looked at.
    const auto r = net->AppServer().Call("GetConsiteErros");
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("inválido"), std::string::npos) << r.error;
    net->SetThrowException(true);
    EXPECT_THROW(net->Open(), host::EServerError);
    // An Open that throws leaves the connection closed, so a later call tries again.
    EXPECT_FALSE(net->Connected());
}

TEST_F(ServerTest, ConnectionWithoutModuleFailsClearly) {
    TNetConnection* net = Connection("");
    // The address is good here; only the module name is empty, and the error must say so rather
    // than blame the connection.
    const auto r = net->AppServer().Call("GetNumero", {"0001", "", "T"});
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("módulo"), std::string::npos) << r.error;
}

TEST_F(ServerTest, TokenFromTheSettingsGivesAccess) {
    const std::string token = "host-services-test-token-0123456789";
    test_support::TempDir dir;
    const auto tokenFile = dir / "token";
    std::ofstream(tokenFile) << "# access to the test server\n" << token << "\n";
    // Access is narrowed to the owner before the file is used, since the host refuses a token file
    // that others may read, as the end of this test shows.
    std::filesystem::permissions(tokenFile, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    test_support::ServerConfig config;
    config.extraArgs = {"--token-file", tokenFile.string()};
    config.client.token = token;
    test_support::ServerProcess guarded(config);
    host::Settings s = Halvora::Current();
    // Only the port is changed, so the host now talks to the guarded server without having been
    // told of its token file.
    s.serverPort = guarded.port();
    Halvora::Configure(s);

    TNetConnection* net = Connection(kGer);
    auto r = net->AppServer().Call("GetConsiteErros");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "Acesso negado ao servidor de aplicação.");

    s.tokenFile = tokenFile;
    Halvora::Configure(s);
    net->Close();  // the access settings are read when the connection opens
    r = net->AppServer().Call("GetConsiteErros");
    EXPECT_TRUE(r.ok) << r.error;

    // A token file that other users may read is refused, naming the file only.
    std::filesystem::permissions(tokenFile, std::filesystem::perms::others_read, std::filesystem::perm_options::add);
    // The file is read when the connection opens, so without this close the changed permissions
    // would go unnoticed.
    net->Close();
    r = net->AppServer().Call("GetConsiteErros");
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find(tokenFile.string()), std::string::npos) << r.error;
    // The error text may be shown to a user, so it must not carry the token.
    EXPECT_EQ(r.error.find(token), std::string::npos);
    net->Close();
    net->SetThrowException(true);
    EXPECT_THROW(net->Open(), host::EServerError);
}

TEST_F(ServerTest, WaitAnimationIsHiddenAfterAFailedCall) {
    auto* main = tk::Application().CreateForm<tk::TForm>("frmPrincipal");
    main->Show();
    TNetConnection* net = Connection("Est.rdmEstoque");

    // The refusal's message is not shown under the animation or the busy cursor.
    bool animationAtMessage = true;
    tk::TCursor cursorAtMessage = tk::crHourGlass;
    platform->Queue([&] {
        animationAtMessage = Showavi::IsShown();
        cursorAtMessage = tk::Screen().Cursor();
        tk::PressButton(tk::RequireMessageDlg(), "OK");
    });
    EXPECT_FALSE(UserAction([&] {
        Showavi::TShowAviGuard wait(main, Showavi::aviServerWork);
        EXPECT_TRUE(Showavi::IsShown());
        EXPECT_EQ(tk::Screen().Cursor(), tk::crHourGlass);
        Consiste::CheckResultServ(net->AppServer().Call("ValidacaoProduto", {"0001", "00.00.000000"}), true, 0);
    }));
    EXPECT_FALSE(animationAtMessage);
    EXPECT_EQ(cursorAtMessage, tk::crDefault);
    EXPECT_FALSE(Showavi::IsShown());
    EXPECT_EQ(Showavi::Depth(), 0);
    EXPECT_EQ(tk::Screen().Cursor(), tk::crDefault);
    // The animation never took the activation from the screen.
    EXPECT_EQ(tk::Screen().ActiveForm(), main);
}

TEST_F(ServerTest, EveryServerCallShowsTheBusyCursorUntilItsAnswer) {
    TNetConnection* net = Connection("Est.rdmEstoque");
    const std::size_t before = platform->CursorHistory().size();
    UserAction([&] { net->AppServer().Call("ValidacaoProduto", {"0001", "00.00.000000"}); });
    const std::vector<tk::TCursor> seen(platform->CursorHistory().begin() + static_cast<std::ptrdiff_t>(before),
                                        platform->CursorHistory().end());
    EXPECT_EQ(seen, (std::vector<tk::TCursor>{tk::crHourGlass, tk::crDefault}));
    // Under a busy cursor already shown, a call asks the platform for nothing.
    tk::Screen().SetCursor(tk::crHourGlass);
    const std::size_t held = platform->CursorHistory().size();
    UserAction([&] { net->AppServer().Call("ValidacaoProduto", {"0001", "00.00.000000"}); });
    EXPECT_EQ(platform->CursorHistory().size(), held);
    EXPECT_EQ(tk::Screen().Cursor(), tk::crHourGlass);
    tk::Screen().SetCursor(tk::crDefault);
    // A connection on a thread of its own leaves the screen's cursor alone.
    std::thread worker([&] {
        TNetConnection other;
        other.SetHost(net->Host());
        other.SetPort(net->Port());
        other.SetServerName("Est.rdmEstoque");
        other.SetThrowException(false);
        other.AppServer().Call("ValidacaoProduto", {"0001", "00.00.000000"});
    });
    worker.join();
    EXPECT_EQ(platform->CursorHistory().size(), held + 1);
}

TEST_F(ServerTest, WaitAnimationNests) {
    // The calls are counted: depth 2 after both, 1 after the first deactivation with the form
    // still shown, and 0 after the second, which hides it.
    Showavi::ActiveShowAvi(nullptr, Showavi::aviConnecting);
    Showavi::ActiveShowAvi(nullptr, Showavi::aviServerWork);
    EXPECT_EQ(Showavi::Depth(), 2);
    Showavi::DeactiveShowAvi();
    EXPECT_TRUE(Showavi::IsShown());
    Showavi::DeactiveShowAvi();
    EXPECT_FALSE(Showavi::IsShown());
    Showavi::DeactiveShowAvi();  // one too many: harmless
    EXPECT_EQ(Showavi::Depth(), 0);
    const auto& log = platform->FormLog();
    // One show and one hide for two nested waits: only the outermost pair touches the form, and
    // the extra deactivation does not hide it again.
    EXPECT_EQ(std::count(log.begin(), log.end(), "show frmShowAvi"), 1);
    EXPECT_EQ(std::count(log.begin(), log.end(), "hide frmShowAvi"), 1);
}

// ---- stock routines --------------------------------------------------------

TEST_F(ServerTest, ProductValidation) {
    // This overload takes no connection; the caller passes just the branch, the tree code and a
    // third argument.
    const auto packet = Lib00210::Validacao_Produto("0001", "01.01.000001", " ");
    data::TClientDataSet product;
    product.SetData(packet);
    ASSERT_EQ(product.RecordCount(), 1);
    EXPECT_EQ(product.FieldByName("CDPRODUTO").AsString(), "0000000001");

    struct Case {
        const char* branch;
        const char* tree;
        const char* message;
    };
    // The cases go from unknown product to unregistered for the branch to inactive there. The
    // first message can only repeat the tree code, while the others name the product code, as
    // 01.01.000007 was resolved to 0000000007.
    for (const Case c : {Case{"0001", "99.99.999999", "Produto 99.99.999999 não cadastrado."},
                         Case{"0004", "01.01.000007", "Produto 0000000007 não cadastrado para a filial 0004."},
                         Case{"0003", "05.01.000011", "Produto 0000000011 inativo na filial 0003."}}) {
        std::string shown;
        AnswerNext("OK", &shown);
        EXPECT_FALSE(UserAction([&] { Lib00210::Validacao_Produto(c.branch, c.tree, " "); })) << c.tree;
        EXPECT_EQ(shown, c.message);
    }
}

// A screen's own stock connection validates product after product, opened
// once, with the same answers and messages as a connection per validation.
TEST_F(ServerTest, ProductValidationThroughAKeptConnection) {
    TNetConnection* netEstoque = Connection("Est.rdmEstoque");
    for (const char* tree : {"01.01.000001", "01.01.000007"}) {
        data::TClientDataSet product;
        product.SetData(Lib00210::Validacao_Produto(*netEstoque, "0001", tree, " "));
        ASSERT_EQ(product.RecordCount(), 1);
        EXPECT_EQ(product.FieldByName("CDARVPROD").AsString(), tree);
    }
    // Two validations, one opening: the connection passed in was left open between them.
    EXPECT_EQ(beforeConnect_, 1);

    std::string shown;
    AnswerNext("OK", &shown);
    EXPECT_FALSE(UserAction([&] { Lib00210::Validacao_Produto(*netEstoque, "0004", "01.01.000007", " "); }));
    EXPECT_EQ(shown, "Produto 0000000007 não cadastrado para a filial 0004.");
}

TEST_F(ServerTest, ProductRegisteredForBranch) {
    TNetConnection* netEstoque = Connection("Est.rdmEstoque");
    EXPECT_TRUE(Lib00200::ProdCadFilial(*netEstoque, "0001", "0000000007", false));
    // With the last argument true a missing registration is only a false result: no dialog, and
    // the action goes on.
    EXPECT_FALSE(Lib00200::ProdCadFilial(*netEstoque, "0004", "0000000007", true));
    EXPECT_EQ(platform->Pending(), 0u);

    std::string shown;
    AnswerNext("OK", &shown);
    // The same question with false shows the message and abandons the action, so no return value
    // reaches the caller.
    EXPECT_FALSE(UserAction([&] { Lib00200::ProdCadFilial(*netEstoque, "0004", "0000000007", false); }));
    EXPECT_EQ(shown, "Produto 0000000007 não cadastrado para a filial 0004.");
}

// The registration check right after a validation of the same product for
// the same branch, through the same connection, takes the validation's
// answer: with the server out of reach in between it still succeeds, once.
// Any other check asks the server (and, out of reach, fails).
TEST_F(ServerTest, RegistrationCheckRightAfterItsValidationMakesNoCall) {
    TNetConnection* netEstoque = Connection("Est.rdmEstoque");
    TNetConnection* other = Connection("Est.rdmEstoque");
    // Connections reopened on a port nothing listens on.
    const auto reach = [&](bool on) {
        host::Settings s = Halvora::Current();
        s.serverPort = on ? server_->port() : 1;
        Halvora::Configure(s);
        // New settings count only at the next opening, so both connections are closed to make them
        // take effect.
        netEstoque->Close();
        other->Close();
    };
    const auto validate = [&] { Lib00210::Validacao_Produto(*netEstoque, "0001", "01.01.000007", " "); };
    validate();
    reach(false);
    // The validation's answer outlives the closing of the connection, and the true can only come
    // from it, because the port no longer answers.
    EXPECT_TRUE(Lib00200::ProdCadFilial(*netEstoque, "0001", "0000000007", true));
    // The first check used the answer up, so this one has to ask the server and fails.
    EXPECT_FALSE(Lib00200::ProdCadFilial(*netEstoque, "0001", "0000000007", true));  // once only
    struct Case {
        const char* what;
        TNetConnection* net;
        const char* branch;
        const char* product;
    };
    // Each case differs from the validation in exactly one thing: branch, product or connection.
    for (const Case& c : {Case{"another branch", netEstoque, "0003", "0000000007"},
                          Case{"another product", netEstoque, "0001", "0000000001"},
                          Case{"another connection", other, "0001", "0000000007"}}) {
        reach(true);
        // Validates again for each case while the server is in reach, so that an unused answer is
        // waiting when the differing check is made.
        validate();
        reach(false);
        EXPECT_FALSE(Lib00200::ProdCadFilial(*c.net, c.branch, c.product, true)) << c.what;
    }
    reach(true);
    // With the server back the other connection gets true, so its false in the loop came from
    // asking a server out of reach and not from the registration.
    EXPECT_TRUE(Lib00200::ProdCadFilial(*other, "0001", "0000000007", true));
}

TEST_F(ServerTest, StockDescriptionFillsTheCurrentItem) {
    TNetConnection* netEstoque = Connection("Est.rdmEstoque");
    TNetConnection* netInfoProd = Connection("Est00000.rdmEstoque");
    data::TClientDataSet items;
    items.AddField("CDPRODUTO", data::ftString, 10);
    items.AddField("CDALMOXARIFE", data::ftString, 6);
    items.AddField("CDLOCALESTOQ", data::ftString, 6);
    items.CreateDataSet();
    // Captures by reference, so each use works on the current row as it stands at that moment.
    auto describe = [&] {
        Lib00206::DescEstoqProdCli(*netEstoque, *netInfoProd, "0001", items, false, true, true, true, false, true, true,
                                   false, false, false, "", "", "", "", "", data::DateTime(), data::DateTime());
    };

    // The row is appended but not posted, so the description is written into a row that is still
    // being edited.
    items.Append();
    describe();  // no product yet: nothing to describe, nothing asked
    EXPECT_TRUE(items.FieldByName("CDALMOXARIFE").IsNull());
    items.FieldByName("CDPRODUTO").SetAsString("0000000001");
    describe();
    EXPECT_EQ(items.FieldByName("CDALMOXARIFE").AsString(), "ALM001");
    EXPECT_EQ(items.FieldByName("CDLOCALESTOQ").AsString(), "A01-01");

    // An unknown product: the message, and the action abandoned.
    items.FieldByName("CDPRODUTO").SetAsString("9999999999");
    std::string shown;
    AnswerNext("OK", &shown);
    EXPECT_FALSE(UserAction(describe));
    EXPECT_EQ(shown, "Produto 9999999999 não cadastrado.");
    // The values from the earlier product stay, because the action is abandoned before anything is
    // written to the row.
    EXPECT_EQ(items.FieldByName("CDALMOXARIFE").AsString(), "ALM001");
}

}  // namespace
