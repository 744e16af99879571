# Font sheets, rendered from the DejaVu fonts by tools/fontsheet into the
# resource archive. Each sheet's number is its line height in rows (the
# height of every glyph box), so the menus and displays lay out on it.
#
# The menu fonts ("erie") are drawn in their own colours after a remap to
# the screen palette: "w" white text, "r" the red highlight, a trailing "_"
# with a drop shadow. The flight fonts and "small640" are one-bit sheets,
# drawn in one colour; the "key" fonts mark the middle of their capitals as
# the baseline, for the readouts centred in boxes.
set(DEJAVU /usr/share/fonts/truetype/dejavu)
set(GYRFIN_FONTS
  "erie12w|DejaVuSansCondensed-Bold.ttf|12|--ink|f0f0f0"
  "erie12w_|DejaVuSansCondensed-Bold.ttf|12|--ink|f0f0f0|--shadow"
  "erie12r|DejaVuSansCondensed-Bold.ttf|12|--ink|ff6048"
  "erie12r_|DejaVuSansCondensed-Bold.ttf|12|--ink|ff6048|--shadow"
  "erie15w|DejaVuSansCondensed-Bold.ttf|15|--ink|f0f0f0"
  "erie15r|DejaVuSansCondensed-Bold.ttf|15|--ink|ff6048"
  "erie15w_|DejaVuSansCondensed-Bold.ttf|15|--ink|f0f0f0|--shadow"
  "erie15r_|DejaVuSansCondensed-Bold.ttf|15|--ink|ff6048|--shadow"
  "erie18r_|DejaVuSansCondensed-Bold.ttf|18|--ink|ff6048|--shadow"
  "erie18w_|DejaVuSansCondensed-Bold.ttf|18|--ink|f0f0f0|--shadow"
  "erie18r|DejaVuSansCondensed-Bold.ttf|18|--ink|ff6048"
  "erie18w|DejaVuSansCondensed-Bold.ttf|18|--ink|f0f0f0"
  "erie21w|DejaVuSansCondensed-Bold.ttf|21|--ink|f0f0f0"
  "erie21r|DejaVuSansCondensed-Bold.ttf|21|--ink|ff6048"
  "erie21w_|DejaVuSansCondensed-Bold.ttf|21|--ink|f0f0f0|--shadow"
  "small640|DejaVuSans.ttf|8|--mono"
  "small320|DejaVuSans.ttf|7|--mono"
  "arial11n|DejaVuSans.ttf|11|--mono"
  "key11bna|DejaVuSans-Bold.ttf|11|--mono|--middle"
  "key13bna|DejaVuSans-Bold.ttf|13|--mono|--middle"
  "key16bna|DejaVuSans-Bold.ttf|16|--mono|--middle")
foreach(spec ${GYRFIN_FONTS})
  string(REPLACE "|" ";" parts "${spec}")
  list(POP_FRONT parts name ttf rows)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/fonts/${name}.pcx)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/fonts
    COMMAND $<TARGET_FILE:fontsheet> ${DEJAVU}/${ttf} ${rows} ${out} ${parts}
    DEPENDS fontsheet ${DEJAVU}/${ttf})
  list(APPEND GYRFIN_ARCHIVE_MEMBERS ${out})
endforeach()
