# Turns docs/user-guide.md into a whole HTML page beside the program.
#   cmake -DCMARK=<cmark> -DSOURCE=<user-guide.md> -DTARGET=<user-guide.html> -P user-guide.cmake
execute_process(COMMAND ${CMARK} --to html ${SOURCE}
                OUTPUT_VARIABLE body RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "cmark could not convert ${SOURCE}")
endif()
file(WRITE ${TARGET} "<!DOCTYPE html>
<html lang=\"en\">
<head>
<meta charset=\"utf-8\">
<title>Morvale Keldrona — User Guide</title>
<style>
body { font-family: sans-serif; max-width: 46em; margin: 2em auto; padding: 0 1em; line-height: 1.5; color: #222; }
h1, h2 { color: #3b6ea8; }
table { border-collapse: collapse; }
th, td { border: 1px solid #ccc; padding: 0.3em 0.6em; text-align: left; }
code, pre { background: #f3f5f8; }
pre { padding: 0.6em; }
</style>
</head>
<body>
${body}</body>
</html>
")
