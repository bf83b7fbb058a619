# Sourced by scripts/test and scripts/run: a private Wine prefix made from a
# template that is built once (wineboot takes 10-15 s, a copy about 3 s) and the
# CJK font link, so that "Microsoft YaHei UI" text is drawn with WenQuanYi.

HX_CACHE="${HX_CACHE:-$HOME/.cache/hexiu}"
# Bump the version when the recipe below changes, so every machine rebuilds it.
HX_TEMPLATE="$HX_CACHE/wineprefix-template-v5"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH=win64

hx_make_template() {
  [ -f "$HX_TEMPLATE/.ready" ] && return 0
  rm -rf "$HX_TEMPLATE"
  mkdir -p "$HX_CACHE"
  (
    export WINEPREFIX="$HX_TEMPLATE"
    wineboot -i >/dev/null 2>&1
    local link='HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink'
    local repl='HKCU\Software\Wine\Fonts\Replacements'
    for face in "Liberation Sans" "Tahoma"; do
      wine reg add "$link" /v "$face" /t REG_MULTI_SZ /d "wqy-microhei.ttc,WenQuanYi Micro Hei" /f >/dev/null 2>&1
    done
    # WenQuanYi lacks a few symbols the windows draw (the select's arrows);
    # Windows' own fonts link to a symbol font for those, so link DejaVu here.
    wine reg add "$link" /v "WenQuanYi Micro Hei" /t REG_MULTI_SZ /d "DejaVuSans.ttf,DejaVu Sans" /f >/dev/null 2>&1
    for face in "Microsoft YaHei UI" "Microsoft YaHei" "微软雅黑" "Segoe UI"; do
      wine reg add "$repl" /v "$face" /t REG_SZ /d "WenQuanYi Micro Hei" /f >/dev/null 2>&1
    done
    # A program that crashes ends at once with its report on standard error:
    # Wine's crash dialog would wait for a click that no test gives, and the
    # test would see only its own time-out.
    wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
    wineserver -w
  )
  touch "$HX_TEMPLATE/.ready"
}

# hx_new_prefix DIR: a fresh copy of the template at DIR, exported as WINEPREFIX.
hx_new_prefix() {
  hx_make_template
  rm -rf "$1"
  cp -a "$HX_TEMPLATE" "$1"
  export WINEPREFIX="$1"
}
