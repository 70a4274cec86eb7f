# shellcheck shell=bash
# The checks of what a user installs: the Debian package, the links between
# the docs, the man page. Sourced by scripts/test after scripts/lib/common.sh;
# each check ends the script through gm_die at its first fault.

# Where gm_check_package unpacks the package, as the system would install it.
GM_UNPACKED="${GM_ROOT}/build/package/unpacked"
GM_DOC_FOLDER=usr/share/doc/grade-migrate

# The package built in build/, unpacked into GM_UNPACKED and run from there;
# its files, version and dependencies, its systemd units, and lintian's errors,
# warnings and notes of missing hardening (its other notes do not fail it).
gm_check_package() {
  rm -rf "${GM_ROOT}/build/package"
  (cd "${GM_ROOT}/build" && cpack -G DEB >/dev/null)
  local debs=("${GM_ROOT}"/build/package/grade-migrate_*.deb)
  [[ ${#debs[@]} -eq 1 && -f ${debs[0]} ]] || gm_die "expected one package in build/package"
  dpkg-deb -x "${debs[0]}" "${GM_UNPACKED}"
  local file
  for file in usr/bin/grade-migrate usr/share/man/man1/grade-migrate.1.gz \
    "${GM_DOC_FOLDER}"/{README.md,operations.md,odbc.ini.example,schema.sql,copyright,changelog.gz} \
    "${GM_DOC_FOLDER}"/examples/{agent.env,odbc.ini} \
    usr/lib/systemd/system/grade-migrate@.{service,timer} usr/lib/sysusers.d/grade-migrate.conf; do
    [[ -f ${GM_UNPACKED}/${file} ]] || gm_die "the package lacks /${file}"
  done
  local version depends report
  version="$("${GM_UNPACKED}/usr/bin/grade-migrate" --version)"
  [[ ${version} == "grade-migrate $(dpkg-deb -f "${debs[0]}" Version)" ]] ||
    gm_die "the packaged binary says '${version}'"
  depends="$(dpkg-deb -f "${debs[0]}" Depends)"
  [[ ${depends} == *unixodbc* && ${depends} == *odbc-mariadb* ]] ||
    gm_die "the package's dependencies lack the ODBC driver manager or driver: ${depends}"
  printf '%s: %s\nDepends: %s\n' "${debs[0]}" "${version}" "${depends}"
  gm_check_units
  # The hardening tags are notes (or warnings): --display-info shows them.
  if ! report="$(lintian --fail-on error,warning --display-info "${debs[0]}" 2>&1)" ||
    grep -qE '^[EW]: |hardening-no-' <<<"${report}"; then
    gm_die "lintian finds fault with the package:"$'\n'"${report}"
  fi
  echo "lintian: no error, no warning, no missing hardening"
}

# systemd-analyze verify on the package's units, an instance of each, as
# installed: it needs ExecStart's binary, so copies whose commands point into
# GM_UNPACKED are verified, and man finds the page of Documentation= there.
# Anything it prints fails it: an unknown or unparsable setting is only
# printed.
gm_check_units() {
  local units="${GM_ROOT}/build/package/units" unit report
  mkdir -p "${units}"
  for unit in "${GM_UNPACKED}"/usr/lib/systemd/system/grade-migrate@.{service,timer}; do
    sed "s|^ExecStart=/|ExecStart=${GM_UNPACKED}/|" "${unit}" >"${units}/${unit##*/}"
  done
  if ! report="$(MANPATH="${GM_UNPACKED}/usr/share/man" systemd-analyze verify \
    "${units}"/grade-migrate@check.{service,timer} 2>&1)" || [[ -n ${report} ]]; then
    gm_die "systemd-analyze verify finds fault with the units:"$'\n'"${report}"
  fi
  echo "systemd-analyze verify: grade-migrate@.service and grade-migrate@.timer are clean"
}

# The anchors of a Markdown file's headings, one a line, as GitHub makes them:
# lower case, punctuation dropped, blanks as "-".
gm_anchors() {
  sed -nE 's/^#+ +//p' "$1" | tr '[:upper:]' '[:lower:]' | sed -E 's/[^a-z0-9_ -]//g; s/ /-/g'
}

# gm_check_links FILE...: every relative link of the Markdown files must name
# a file beside the one that holds it, and a heading of that file when it has
# an anchor.
gm_check_links() {
  local doc target file
  for doc in "$@"; do
    while IFS= read -r target; do
      [[ ${target} == *:* ]] && continue
      file="$(dirname "${doc}")/${target%%#*}"
      [[ ${target} == '#'* ]] && file="${doc}"
      [[ -f ${file} ]] || gm_die "${doc} links to '${target}', which is not there"
      if [[ ${target} == *#* ]] && ! gm_anchors "${file}" | grep -qxF "${target#*#}"; then
        gm_die "${doc} links to '${target}': ${file} has no such heading"
      fi
    done < <(grep -oE '\]\([^)]+\)' "${doc}" | sed -E 's/^\]\((.*)\)$/\1/')
  done
}

# The links between the docs, in the checkout and as installed side by side
# (after gm_check_package).
gm_check_doc_links() {
  gm_check_links "${GM_ROOT}/README.md" "${GM_ROOT}/docs/operations.md" \
    "${GM_UNPACKED}/${GM_DOC_FOLDER}"/*.md
}

# groff's warnings on the man page's source, man's on the installed page
# (after gm_check_package).
gm_check_man_page() {
  local warnings
  warnings="$(groff -man -ww -z "${GM_ROOT}/docs/grade-migrate.1" 2>&1)"
  [[ -z ${warnings} ]] || gm_die "groff warns about docs/grade-migrate.1:"$'\n'"${warnings}"
  warnings="$(MANWIDTH=80 man --warnings -l \
    "${GM_UNPACKED}/usr/share/man/man1/grade-migrate.1.gz" 2>&1 >/dev/null)"
  [[ -z ${warnings} ]] || gm_die "man warns about the installed page:"$'\n'"${warnings}"
}
