// The window's model wired to the recording outside world and the recording engine, with a
// temporary folder for real files.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../TempFolder.h"
#include "RecordingComponents.h"
#include "RecordingServices.h"
#include "app/model/MainWindowModel.h"
#include "platform/Random.h"

class ModelTest : public ::testing::Test {
 protected:
  TTempFolder Folder;
  TRecordingServices Services;
  TRecordingComponents Components;
  TMainWindowModel Model{Services, Components, &SecureRandomBelow};

  static std::string U8(const std::u16string& text) { return U16ToUtf8(text); }
  std::vector<std::string> Items() const {
    std::vector<std::string> items;
    for (const auto& item : Model.Items()) items.push_back(U8(item));
    return items;
  }
};
