# cmake -DIN=<file.md> -DOUT=<file.md> -P flatten_doc_links.cmake
#
# Copies a Markdown file with every relative link reduced to its file name
# (anchors kept): installed, the docs lie side by side in one folder, while
# in the checkout they are in the root, docs/ and sql/.
file(READ "${IN}" text)
string(REGEX REPLACE "\\]\\(([^):/]*/)+([^)/]+)\\)" "](\\2)" text "${text}")
file(WRITE "${OUT}" "${text}")
