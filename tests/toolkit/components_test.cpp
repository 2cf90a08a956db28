// Ownership, names, lookup, free notification and release.
#include <functional>

#include "Fixture.h"

namespace {

// Records its destruction in a shared trail.
class Traced : public tk::TComponent {
public:
    explicit Traced(std::vector<std::string>* trail) : trail_(trail) {}
    // Name() can still be read here because the TComponent base is destroyed only after this body
    // has run.
    ~Traced() override { trail_->push_back(Name()); }

private:
    // Not owned. The vector must outlive the component, since the destructor writes to it.
    std::vector<std::string>* trail_;
};

TEST(Component, OwnerDestroysWhatItOwnsLastCreatedFirst) {
    std::vector<std::string> trail;
    {
        // The trail is declared outside this block, so it is still there to read after the owner
        // and its components are gone.
        auto owner = tk::MakeUnowned<tk::TComponent>("owner");
        auto* first = owner->Create<Traced>("first", &trail);
        first->Create<Traced>("grandchild", &trail);
        owner->Create<Traced>("second", &trail);
        owner->Create<Traced>("third", &trail);
        EXPECT_EQ(owner->ComponentCount(), 3u);
        // Free also takes the component out of its owner, so the owner's own destruction below
        // does not meet it a second time.
        owner->Find<Traced>("second")->Free();
        EXPECT_EQ(trail, (std::vector<std::string>{"second"}));
        EXPECT_EQ(owner->FindComponent("second"), nullptr);
    }
    // With "second" gone the owner holds first and third, destroyed in reverse. "first" comes
    // before "grandchild" because its destructor body records the name before the base class
    // destroys what it owns.
    EXPECT_EQ(trail, (std::vector<std::string>{"second", "third", "first", "grandchild"}));
}

TEST(Component, NamesAreUniqueIdentifiersFoundWithoutRegardToCase) {
    auto owner = tk::MakeUnowned<tk::TComponent>("owner");
    auto* edit = owner->Create<tk::TComponent>("medCdFilial");
    EXPECT_EQ(owner->FindComponent("MEDCDFILIAL"), edit);
    EXPECT_EQ(owner->FindComponent("medEntrega"), nullptr);
    // In turn: the existing name in another case, a leading digit, a space with a non-ASCII
    // letter, and a hyphen.
    const char* bad[] = {"medcdfilial", "1abc", "com espaço", "a-b"};
    for (const char* name : bad) {
        SCOPED_TRACE(name);
        EXPECT_THROW(owner->Create<tk::TComponent>(name), tk::EComponentError);
    }
    // A refused name leaves nothing behind in the owner.
    EXPECT_EQ(owner->ComponentCount(), 1u);
    auto* other = owner->Create<tk::TComponent>("medEntrega");
    // Renaming goes through the same uniqueness check as creation, and a refusal keeps the old
    // name.
    EXPECT_THROW(other->SetName("MedCdFilial"), tk::EComponentError);
    EXPECT_EQ(other->Name(), "medEntrega");
    // Unnamed components are allowed, any number of them.
    owner->Create<tk::TComponent>("");
    owner->Create<tk::TComponent>("");
    // Two named and two unnamed; the empty name is exempt from the uniqueness check.
    EXPECT_EQ(owner->ComponentCount(), 4u);
}

TEST(Component, FreeNotificationClearsReferences) {
    auto owner = tk::MakeUnowned<tk::TComponent>("owner");
    auto* label = owner->Create<tk::TLabel>("lblFilial");
    auto* edit = owner->Create<tk::TEdit>("medCdFilial");
    label->SetFocusControl(edit);
    // This handle does not keep the edit alive. It can be asked after Free, when the edit pointer
    // itself must no longer be used.
    const auto alive = edit->Alive();
    edit->Free();
    EXPECT_TRUE(alive.expired());
    EXPECT_EQ(label->FocusControl(), nullptr);
}

class OwnershipTest : public ToolkitTest {};

TEST_F(OwnershipTest, ParentIsSeparateFromOwner) {
    tk::TForm* form = NewForm("frmOwner");
    auto* panel = Add<tk::TPanel>(form, "panEntrega");
    auto* edit = Add<tk::TEdit>(panel, "medEntrega");
    // Add creates through the parent's form, so the form owns the edit although the panel contains
    // it.
    EXPECT_EQ(edit->Owner(), form);
    EXPECT_EQ(edit->Parent(), panel);
    EXPECT_EQ(edit->ParentForm(), form);
    EXPECT_THROW(panel->SetParent(panel), tk::EInvalidOperation);
    // A destroyed container leaves its children alive but without parent.
    panel->Free();
    EXPECT_EQ(form->FindComponent("medEntrega"), edit);
    EXPECT_EQ(edit->Parent(), nullptr);
    edit->SetParent(form);
    // Only the edit counts: the panel is gone, and the edit became a direct child of the form just
    // now.
    EXPECT_EQ(form->ControlCount(), 1u);
}

TEST_F(OwnershipTest, ReleasedFormIsDestroyedWhenTheUserActionEnds) {
    tk::TForm* form = NewForm("frmRelease");
    form->Show();
    const auto alive = form->Alive();
    // Release only marks the form. It stays usable for the rest of the action and is destroyed
    // before Dispatch returns.
    tk::Application().Dispatch([&] {
        form->Release();
        EXPECT_FALSE(alive.expired());
    });
    EXPECT_TRUE(alive.expired());
    EXPECT_EQ(tk::Screen().FormCount(), 0u);
}

// Reads the main form while its owner form tears it down, as the wait animation does.
class MainFormProbe : public tk::TComponent {
public:
    explicit MainFormProbe(tk::TForm** seen) : seen_(seen) {}
    // Runs while the owning form is being destroyed, so it catches a main form pointer that is
    // cleared too late. A check made after the destruction could not tell.
    ~MainFormProbe() override { *seen_ = tk::Application().MainForm(); }

private:
    tk::TForm** seen_;
};

TEST_F(OwnershipTest, MainFormIsClearedHoweverTheMainFormIsDestroyed) {
    struct Case {
        const char* how;
        std::function<void(tk::TForm*)> destroy;
    };
    const Case cases[] = {
        {"Free", [](tk::TForm* form) { form->Free(); }},
        {"Release", [](tk::TForm* form) { tk::Application().Dispatch([form] { form->Release(); }); }},
        {"owner destroyed", [](tk::TForm*) { tk::Application().DestroyComponents(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        // With no main form left from the round before, the newly created form becomes the main
        // one.
        tk::TForm* main = NewForm("frmPrincipal");
        ASSERT_EQ(tk::Application().MainForm(), main);
        // Starts non-null, so a null afterwards proves both that the probe's destructor ran and
        // that the pointer was already cleared by then.
        tk::TForm* seen = main;
        main->Create<MainFormProbe>("probe", &seen);
        c.destroy(main);
        EXPECT_EQ(tk::Application().MainForm(), nullptr);
        EXPECT_EQ(seen, nullptr);
    }
    // A form made main by hand, owned elsewhere, is watched as well.
    auto unowned = tk::MakeUnowned<tk::TForm>("frmAvulso");
    tk::Application().SetMainForm(unowned.get());
    unowned.reset();
    EXPECT_EQ(tk::Application().MainForm(), nullptr);
}

TEST_F(OwnershipTest, DestroyingAnotherFormKeepsTheMainForm) {
    tk::TForm* first = NewForm("frmPrimeiro");
    tk::TForm* second = NewForm("frmSegundo");
    // "first" became the main form by being created first. Once it is replaced, its destruction
    // must not clear the pointer that now belongs to "second".
    tk::Application().SetMainForm(second);
    first->Free();
    EXPECT_EQ(tk::Application().MainForm(), second);
}

}  // namespace
