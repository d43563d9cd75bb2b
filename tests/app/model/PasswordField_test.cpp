// The password field: the generator's presses, masking, and the copy on entering "作成ファイル".
#include "ModelFixture.h"

namespace {

using ::testing::ElementsAre;

// Plays mouse and focus events on the password field and its neighbours, then checks the text, the
// masking and the clipboard. A press on the generator fills the field, shows it and copies it;
// leaving the button masks it again.
class PasswordFieldTest : public ModelTest {};

TEST_F(PasswordFieldTest, PressesGenerateShowAndCopy) {
  // The right button gives the long password of 14 characters, the others 10.
  const std::pair<TMouseButton, size_t> presses[] = {{TMouseButton::mbLeft, 10},
                                                     {TMouseButton::mbRight, 14},
                                                     {TMouseButton::mbMiddle, 10},
                                                     {TMouseButton::mbOther, 10}};
  for (auto [button, length] : presses) {
    // Masks the field again first, so finding it unmasked later proves that this press did it.
    Model.Button1MouseLeave();
    const std::u16string before = Model.Edit1Text();
    Model.Button1MouseDown(button);
    const std::u16string& password = Model.Edit1Text();
    ASSERT_EQ(password.size(), length);
    EXPECT_NE(password, before);
    EXPECT_EQ(password.find_first_not_of(kPasswordAlphabet), std::u16string::npos);
    EXPECT_FALSE(Model.Edit1Masked());
    EXPECT_EQ(Services.Clipboard, password);
  }
}

TEST_F(PasswordFieldTest, MaskingFollowsPressAndLeave) {
  EXPECT_TRUE(Model.Edit1Masked());
  Model.Edit1MouseDown();
  EXPECT_FALSE(Model.Edit1Masked());
  Model.Edit1MouseLeave();
  EXPECT_TRUE(Model.Edit1Masked());
  Model.Button1MouseDown(TMouseButton::mbLeft);
  EXPECT_FALSE(Model.Edit1Masked());
  Model.Button1MouseLeave();
  EXPECT_TRUE(Model.Edit1Masked());
}

TEST_F(PasswordFieldTest, EnteringTheNameButtonMasksAndCopiesEvenAnEmptyPassword) {
  Model.Edit1MouseDown();
  Model.Button2Enter();
  EXPECT_TRUE(Model.Edit1Masked());
  Model.SetEdit1Text(u"typed");
  Model.Button2Enter();
  // The first entry happens with an empty field and still copies, which is the bare "copy " line.
  EXPECT_THAT(Services.Calls, ElementsAre("copy ", "copy typed"));
}

// The exception is caught within the press and turned into a message. The old text stays, still
// masked, and nothing is copied.
TEST_F(PasswordFieldTest, AFailingRandomSourceLeavesTheFieldAndSaysSo) {
  TMainWindowModel model(Services, Components,
                         [](uint32_t) -> uint32_t { throw std::runtime_error("no entropy"); });
  model.SetEdit1Text(u"kept");
  model.Button1MouseDown(TMouseButton::mbLeft);
  EXPECT_EQ(U8(model.Edit1Text()), "kept");
  EXPECT_TRUE(model.Edit1Masked());
  EXPECT_THAT(Services.Calls, ElementsAre("message [Error] 障害発生"));
}

}  // namespace
