# The menus' pictures, drawn by tools/menuart on the menu palette: the
# backdrop and screen pictures (the aircraft in them drawn by the game's
# renderer from our models), the button pictures, the pointers and the
# medals. They go into the resource archive.
set(MENU_ART_DIR ${CMAKE_CURRENT_BINARY_DIR}/menus)
set(MENU_ART_NAMES
  eagle mainmnu misbrief gyrldscr q47front
  center ritebutt leftbutt upbutt downbutt ovlbutt
  panleft panup panrite pandown wayleft wayrite waydot zoommin zoompls zoomdot
  cursor cur0 cur1 cur2 cur3 cur4 cur5 cur6 cur7 cur8 cur9
  medal1 medal2 medal3 medal4 medal5
  hslider lock qkmisplt mb_scrol loscroll icons_r icons_b icons_rl icons_bl
  smpip medpip bigpip
  quikmis missmap loadout loadout2 setmnu1 setmnu2 slider medals stats
  newcamp contcamp editplt mltiply1 mltiply2 mltiply3 mltiply4 mltiply5 mltiply6
  host1 host2 waitscrn password squadron
  cred1 cred2 cred3 cred4 cred5 cred6 cred7 cred8 cred9)
set(MENU_ART "")
foreach(n ${MENU_ART_NAMES})
  list(APPEND MENU_ART ${MENU_ART_DIR}/${n}.pcx)
endforeach()
set(MENU_ART_FONTS "")
foreach(f erie21w_ erie15w_ erie12w_ erie18r_)
  list(APPEND MENU_ART_FONTS ${CMAKE_CURRENT_BINARY_DIR}/fonts/${f}.pcx)
endforeach()
add_custom_command(OUTPUT ${MENU_ART}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${MENU_ART_DIR}
  COMMAND $<TARGET_FILE:menuart> ${GYRFIN_GAME_DIR} ${CMAKE_CURRENT_BINARY_DIR}/fonts ${MENU_ART_DIR}
  DEPENDS menuart ${MENU_ART_FONTS} ${GYRFIN_GAME_DIR}/pal.pcx ${GYRFIN_GAME_DIR}/pal0101.pcx
    ${GYRFIN_GAME_DIR}/pal0101a.crt ${GYRFIN_GAME_DIR}/pal0101d.crt ${GYRFIN_GAME_DIR}/pal0101e.crt
    ${GYRFIN_GAME_DIR}/pal0101f.crt ${GYRFIN_GAME_DIR}/gyrfin.pak ${GYRFIN_GAME_DIR}/fgt_a.pak
    ${GYRFIN_GAME_DIR}/fgt_b.pak ${GYRFIN_GAME_DIR}/fgt_c.pak ${GYRFIN_GAME_DIR}/fgt_d.pak
    ${GYRFIN_GAME_DIR}/fgt_e.pak ${GYRFIN_GAME_DIR}/bomber.pak ${GYRFIN_GAME_DIR}/heli_atk.pak
    ${GYRFIN_GAME_DIR}/transprt.pak
    ${GYRFIN_GAME_DIR}/ART.CFG)
list(APPEND GYRFIN_ARCHIVE_MEMBERS ${MENU_ART})
