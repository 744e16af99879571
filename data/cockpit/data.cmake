# The cockpit's display panels: cockpitgen draws the six screen pictures
# (bezel, screws, labelled buttons and the glass the pages are drawn on) in
# the colours of region 1's day palette. They lie loose in the game folder.
set(COCKPIT_SCREENS Q47TOPS.PCX Q47TOPLT.PCX Q47SCRS.PCX Q47SCRN.PCX Q47SCRLT.PCX Q47SCRBT.PCX)
set(COCKPIT_OUTPUTS "")
foreach(f ${COCKPIT_SCREENS})
  list(APPEND COCKPIT_OUTPUTS ${GYRFIN_GAME_DIR}/${f})
endforeach()
add_custom_command(OUTPUT ${COCKPIT_OUTPUTS}
  COMMAND $<TARGET_FILE:cockpitgen> ${GYRFIN_GAME_DIR}/pal0101.pcx ${GYRFIN_GAME_DIR}
  DEPENDS cockpitgen ${GYRFIN_GAME_DIR}/pal0101.pcx
  COMMENT "Drawing the cockpit's display panels")
list(APPEND GYRFIN_DATA_OUTPUTS ${COCKPIT_OUTPUTS})
