# Palettes and colour candidate tables: the menus' palette "pal.pcx" and
# region 1's palettes for its five times of day ("pal0101.pcx" to
# "pal0105.pcx") with the candidate tables the level loader reads.
#
# Which palette a table belongs to follows the loader's order: tables A, B,
# D and E are searched while the day palette is the screen palette; C and F
# belong to the palette of their time of day; "NIGHT.CRT" serves every
# region and time, so it lists every entry. Table B, used for a night
# level's models, leaves the cloud colours and the sky ramp out: those
# entries turn into night sky colours, not into darker copies of the colour
# matched.
set(PAL_SRC ${CMAKE_CURRENT_LIST_DIR})

function(gyrfin_palette name)
  add_custom_command(OUTPUT ${GYRFIN_GAME_DIR}/${name}.pcx
    COMMAND $<TARGET_FILE:palbuild> ${PAL_SRC}/${name}.txt ${GYRFIN_GAME_DIR}/${name}.pcx
    DEPENDS palbuild ${PAL_SRC}/${name}.txt ${PAL_SRC}/region1_base.txt)
  set(GYRFIN_DATA_OUTPUTS ${GYRFIN_DATA_OUTPUTS} ${GYRFIN_GAME_DIR}/${name}.pcx PARENT_SCOPE)
endfunction()

function(gyrfin_crt out palette)
  add_custom_command(OUTPUT ${GYRFIN_GAME_DIR}/${out}
    COMMAND $<TARGET_FILE:crtbuild> ${GYRFIN_GAME_DIR}/${palette}.pcx ${GYRFIN_GAME_DIR}/${out} ${ARGN}
    DEPENDS crtbuild ${GYRFIN_GAME_DIR}/${palette}.pcx)
  set(GYRFIN_DATA_OUTPUTS ${GYRFIN_DATA_OUTPUTS} ${GYRFIN_GAME_DIR}/${out} PARENT_SCOPE)
endfunction()

gyrfin_palette(pal)
# The menus read their palette from the archive too.
list(APPEND GYRFIN_ARCHIVE_MEMBERS ${GYRFIN_GAME_DIR}/pal.pcx)
foreach(t 1 2 3 4 5)
  gyrfin_palette(pal010${t})
  gyrfin_crt(pal010${t}c.crt pal010${t})
  gyrfin_crt(pal010${t}f.crt pal010${t})
endforeach()
gyrfin_crt(pal0101a.crt pal0101)
gyrfin_crt(pal0101b.crt pal0101 --use 16-31 --use 64-254)
gyrfin_crt(pal0101d.crt pal0101)
gyrfin_crt(pal0101e.crt pal0101)

add_custom_command(OUTPUT ${GYRFIN_GAME_DIR}/NIGHT.CRT
  COMMAND $<TARGET_FILE:crtbuild> --every ${GYRFIN_GAME_DIR}/NIGHT.CRT
  DEPENDS crtbuild)
list(APPEND GYRFIN_DATA_OUTPUTS ${GYRFIN_GAME_DIR}/NIGHT.CRT)
