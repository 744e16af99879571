# String tables: text sources compiled by tools/strtab and packed into the
# resource archive. A table is its main source plus any "<source>_*.txt"
# beside it holding more of its numbered texts (one file per part of the game).
set(GYRFIN_STRING_TABLES q47menu:Q47MENU.BIN q47game:Q47GAME.BIN keymenu:KEYMENU.BIN camp01:CAMP01.BIN camp02:CAMP02.BIN camp29:CAMP29.BIN)
foreach(pair ${GYRFIN_STRING_TABLES})
  string(REPLACE ":" ";" parts ${pair})
  list(GET parts 0 src)
  list(GET parts 1 bin)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/strings/${bin})
  file(GLOB more CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/${src}_*.txt)
  list(SORT more)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/strings
    COMMAND $<TARGET_FILE:strtab> ${CMAKE_CURRENT_LIST_DIR}/${src}.txt ${more} ${out}
    DEPENDS strtab ${CMAKE_CURRENT_LIST_DIR}/${src}.txt ${more})
  list(APPEND GYRFIN_ARCHIVE_MEMBERS ${out})
endforeach()
# The chat filter's word list, read as it is.
set(GYRFIN_CHATWORD ${CMAKE_CURRENT_BINARY_DIR}/strings/CHATWORD.TXT)
add_custom_command(OUTPUT ${GYRFIN_CHATWORD}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/strings
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_LIST_DIR}/chatword.txt ${GYRFIN_CHATWORD}
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/chatword.txt)
list(APPEND GYRFIN_ARCHIVE_MEMBERS ${GYRFIN_CHATWORD})
