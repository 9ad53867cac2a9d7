#!/usr/bin/env bash
# Fails when a source file includes across the layers the wrong way.
#
# Our includes are rooted at src/ ("storage/Table.h"), so the first part of
# the path names the module a header belongs to. Each module may include only
# the modules listed for it below; everything else is a layer crossed upwards
# or sideways. Widget-free modules (the engines and the seams' cores) may not
# include a Qt Widgets header, nor a header from a ui/ folder.
#
# Usage: check-includes.sh [SRC_DIR]   (default: src/ beside this script)
set -euo pipefail
src=${1:-$(cd "$(dirname "$0")/.." && pwd)/src}

# module -> modules it may include (itself always allowed)
declare -A allowed=(
    [platform]="platform"
    [storage]="platform"
    [data]="platform storage"
    [editor]="platform"
    [maintenance]="platform storage"
    [update]="platform"
    [mail]="platform"
    [ui]="platform storage data editor maintenance update mail"
    [app]="platform storage data editor maintenance update mail ui"
    [admin]="platform storage data editor maintenance update mail"
)
# Folders whose files must hold no widget (their ui/ subfolders may).
widget_free="platform storage data maintenance mail"

qt_widgets_dir=""
for d in /usr/include/x86_64-linux-gnu/qt6/QtWidgets /usr/include/qt6/QtWidgets; do
    [ -d "$d" ] && { qt_widgets_dir=$d; break; }
done
declare -A widget_header=()
if [ -n "$qt_widgets_dir" ]; then
    for h in "$qt_widgets_dir"/Q*; do
        name=${h##*/}
        case $name in *.h) continue ;; esac
        widget_header[$name]=1
    done
    widget_header[QtWidgets]=1
fi

failures=0
fail() { echo "$1"; failures=$((failures + 1)); }

while IFS= read -r -d '' file; do
    rel=${file#"$src"/}
    module=${rel%%/*}
    [ -n "${allowed[$module]+x}" ] || continue
    in_ui=0
    case /$rel in */ui/*) in_ui=1 ;; esac
    checks_widgets=0
    if [ $in_ui -eq 0 ] && [[ " $widget_free " == *" $module "* ]]; then checks_widgets=1; fi

    lineno=0
    while IFS= read -r line; do
        lineno=$((lineno + 1))
        [[ $line =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*([\"\<])([^\"\>]+) ]] || continue
        kind=${BASH_REMATCH[1]} target=${BASH_REMATCH[2]}
        if [ "$kind" = '"' ]; then
            [[ $target == */* ]] || continue          # a header beside the file
            to=${target%%/*}
            [ -n "${allowed[$to]+x}" ] || continue    # not one of our modules
            if [ "$to" != "$module" ] && [[ " ${allowed[$module]} " != *" $to "* ]]; then
                fail "$rel:$lineno: $module may not include $target"
            elif [ $checks_widgets -eq 1 ] && [[ /$target == */ui/* ]]; then
                fail "$rel:$lineno: widget-free $module code includes the window header $target"
            fi
        elif [ $checks_widgets -eq 1 ]; then
            base=${target##*/}
            if [ -n "${widget_header[$base]+x}" ] || [[ $target == QtWidgets/* ]]; then
                fail "$rel:$lineno: widget-free $module code includes Qt Widgets ($target)"
            fi
        fi
    done < "$file"
done < <(find "$src" \( -name '*.cpp' -o -name '*.h' \) -print0 | sort -z)

if [ $failures -gt 0 ]; then
    echo "$failures include(s) cross the layers the wrong way (rules: scripts/check-includes.sh, docs/architecture.md)"
    exit 1
fi
echo "includes follow the layers"
