// The help window's buttons open places in the program's own folder.
#include "app/model/HelpWindowModel.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "RecordingServices.h"

namespace {

// Presses the help window's buttons and reads from the recorded calls which folder or document
// each one opens. The places come either from one program folder, to which the names are appended,
// or from a THelpPlaces given outright. The last test checks the real program folder, which needs
// its closing slash for that appending.
TEST(HelpWindowModel, ButtonsOpenTheProgramsFolders) {
  TRecordingServices services;
  THelpWindowModel help(services, u"/opt/sorvane/");
  help.Button1Click();
  help.Button2Click();
  help.Button4Click();
  EXPECT_THAT(services.Calls,
              ::testing::ElementsAre("open folder /opt/sorvane/sendto", "open folder /opt/sorvane/",
                                     "open document /opt/sorvane/Sorvane解説.pdf"));
}

// The presses come in another order than the places are given, so each button must find its own
// place.
TEST(HelpWindowModel, ButtonsOpenTheGivenPlaces) {
  TRecordingServices services;
  THelpWindowModel help(services, THelpPlaces{u"C:\\Users\\u\\SendTo", u"C:\\ProgramData",
                                              u"C:\\Sorvane\\Sorvane解説.pdf"});
  help.Button4Click();
  help.Button1Click();
  help.Button2Click();
  EXPECT_THAT(services.Calls, ::testing::ElementsAre("open document C:\\Sorvane\\Sorvane解説.pdf",
                                                     "open folder C:\\Users\\u\\SendTo",
                                                     "open folder C:\\ProgramData"));
}

TEST(HelpWindowModel, ProgramFolderIsTheExecutablesAbsoluteFolder) {
  const std::string folder = U16ToUtf8(ProgramFolder());
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.front(), '/');
  EXPECT_EQ(folder.back(), '/');
  // The file looked for is the running test program itself, so this name has to match its
  // executable.
  EXPECT_TRUE(std::filesystem::exists(folder + "sv_app_model_tests"));
}

}  // namespace
