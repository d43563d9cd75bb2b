#!/usr/bin/env bash
# Makes the Wine prefix that the Windows tests run in, once (a later run finds it ready):
#   tests/windows/wine_prefix.sh PREFIX
# Beyond a fresh prefix: files whose names begin with "." are not shown as hidden (Wine's
# default; Windows has no such rule); Wine's own fonts (Tahoma, Marlett for the title bar's
# buttons) are put into C:\windows\Fonts, where this Wine looks for them; and the Japanese fonts
# of the window design are mapped onto the Noto CJK fonts, which also stand in for the Japanese
# glyphs that Tahoma (message boxes, title bars) lacks.
set -euo pipefail
prefix=$1
stamp=$prefix/.sorvane-prefix-1
[ -f "$stamp" ] && exit 0
# Tests started together wait for the one that makes the prefix.
mkdir -p "$prefix"
exec 9>"$prefix.lock"
flock 9
[ -f "$stamp" ] && exit 0

export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# Registry names in Japanese pass through the arguments only in a UTF-8 locale.
export LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8
wineboot -i >/dev/null 2>&1

wine reg add 'HKCU\Software\Wine' /v ShowDotFiles /d Y /f >/dev/null
if [ -d /usr/share/wine/fonts ]; then
  cp /usr/share/wine/fonts/*.ttf "$prefix/drive_c/windows/Fonts/"
fi
replacements='HKCU\Software\Wine\Fonts\Replacements'
while IFS='=' read -r face noto; do
  wine reg add "$replacements" /v "$face" /d "$noto" /f >/dev/null
done <<'FACES'
ＭＳ ゴシック=Noto Sans Mono CJK JP
ＭＳ Ｐゴシック=Noto Sans CJK JP
ＭＳ 明朝=Noto Serif CJK JP
MS Gothic=Noto Sans Mono CJK JP
MS PGothic=Noto Sans CJK JP
MS Mincho=Noto Serif CJK JP
MS UI Gothic=Noto Sans CJK JP
FACES
links='HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink'
for face in "Tahoma" "MS Shell Dlg" "MS Shell Dlg 2" "Microsoft Sans Serif"; do
  wine reg add "$links" /v "$face" /t REG_MULTI_SZ /d 'NotoSansCJK-Regular.ttc,Noto Sans CJK JP' /f >/dev/null
done
wineserver -w
touch "$stamp"
