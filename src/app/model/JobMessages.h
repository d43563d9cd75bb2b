// The texts and captions of the main window's message boxes, exactly as users see them.
#pragma once

#include <string_view>

struct TWindowMessage {
  std::u16string_view Text;
  std::u16string_view Caption;
};

// The caption gaps are ideographic spaces (U+3000).
inline constexpr TWindowMessage kMsgNoArchiveName{u"作成 FILE を指定してください", u"警　告"};
inline constexpr TWindowMessage kMsgOverwrite{u"既存ファイルを上書きしますか。",
                                              u"既にZIPファイルがあります"};
inline constexpr TWindowMessage kMsgNoPassword{u"パスワード無しで作成しますか",
                                               u"パスワード未設定です"};
inline constexpr TWindowMessage kMsgShortPassword{u"パスワードが短いですがよろしいですか",
                                                  u"Zipのパスワードは短いと危険です"};
inline constexpr TWindowMessage kMsgNotAllProcessed{
    u"申し訳ありません。処理できなかったファイルがあります。", u"警告"};
inline constexpr TWindowMessage kMsgPasswordCopied{
    u"パスワードをコピーしました、貼付けて保管してください。", u""};
inline constexpr TWindowMessage kMsgFailure{u"障害発生", u"Error"};
// Shown instead of kMsgPasswordCopied when the clipboard could not take or keep the password,
// so that the window never claims a copy that is not there.
inline constexpr TWindowMessage kMsgCopyFailed{
    u"パスワードをクリップボードにコピーできませんでした。", u"警告"};

// Captions of the compress button.
inline constexpr std::u16string_view kCaptionCompress = u"圧縮";
inline constexpr std::u16string_view kCaptionCompressing = u"圧縮中";
