// The texts and captions of the main window's message boxes, exactly as users see them.
#pragma once

#include <string>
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

// Shown instead of kMsgPasswordCopied when nothing was written: every listed path was gone,
// an empty folder, or a file the archive does not take.
inline constexpr TWindowMessage kMsgNothingArchived{
    u"圧縮するファイルがありませんでした。ZIPファイルは作成していません。", u"警告"};

// Shown, and the job ends before any question, when the password holds a character that the
// code page the archive stores it in cannot represent exactly.
inline constexpr std::u16string_view kMsgPasswordNotStorableCaption = u"パスワードを使えません";
inline std::u16string PasswordNotStorableText(std::u16string_view codePage) {
  return u"パスワードに、コードページ " + std::u16string(codePage) +
         u" で表せない文字があります。\n別のパスワードにするか、言語の設定（ロケール）で"
         u"コードページを選んでください。";
}
// Shown the same way when the password holds a control character (a tab, say), which nobody
// can type into the password field of Explorer or 7-Zip.
inline constexpr std::u16string_view kMsgPasswordControlCharacterText =
    u"パスワードに制御文字（タブなど）があります。\nエクスプローラーや 7-Zip では入力できない"
    u"ため、別のパスワードにしてください。";

// Captions of the compress button.
inline constexpr std::u16string_view kCaptionCompress = u"圧縮";
inline constexpr std::u16string_view kCaptionCompressing = u"圧縮中";
