# What failed, from the output of a CI stage or an overload run: each test in
# ctest's list of failures followed by the test cases that failed in it (the
# "[  FAILED  ] Suite.Case" lines of its output, which ctest prints with
# --output-on-failure, or the case that was running when the program ended:
# a crash, an abort, ctest's timeout), the fuzz targets, the build steps
# (ninja's FAILED lines) and the notes of CI itself (lines that begin with
# "CI: "). One line each, as "test ...", "  case ...", "fuzz target ...",
# "build step ...".
function end_block() {
  if (test != "" && running != "" && !((test, running) in named)) {
    named[test, running] = 1
    cases[test] = cases[test] "  case " running " (did not end)\n"
  }
  running = ""
}
function add_case(name) {
  sub(/,$/, "", name)  # "Suite.Case/0, where GetParam() = ..."
  if (test == "" || (test, name) in named) return
  named[test, name] = 1
  cases[test] = cases[test] "  case " name "\n"
}
# ctest's line for a test that ended: its output, when printed, follows.
/^ *[0-9]+\/[0-9]+ +Test +#[0-9]+: / {
  end_block()
  line = $0
  sub(/^ *[0-9]+\/[0-9]+ +Test +#[0-9]+: /, "", line)
  split(line, w, " ")
  test = w[1]
  next
}
/^\[ RUN      \] / { running = $4; next }
/^\[       OK \] / || /^\[  SKIPPED \] / { running = ""; next }
/^\[  FAILED  \] / {
  if ($0 !~ / tests?, listed below/) add_case($4)
  running = ""
  next
}
/^The following tests FAILED:/ { end_block(); test = ""; list = 1; next }
list && /^[ \t]+[0-9]+ - / {
  line = $0
  sub(/^[ \t]+[0-9]+ - /, "", line)
  split(line, w, " ")
  out = out "test " line "\n" cases[w[1]]
  next
}
{ list = 0 }
/^FAILED: / { out = out "build step " substr($0, 9) "\n" }
/^fuzz [^ ]+ FAILED$/ { out = out "fuzz target " $2 "\n" }
/^CI: / { out = out substr($0, 5) "\n" }
END { printf "%s", out }
