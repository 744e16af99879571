# The sound banks: sfxgen synthesizes every effect as a WAV file, pwfpack
# puts each bank together from its list (data/sounds/BANK.txt).
set(SFX_WAV_DIR ${CMAKE_BINARY_DIR}/sfx)
set(SFX_STAMP ${SFX_WAV_DIR}/sfxgen.stamp)
add_custom_command(OUTPUT ${SFX_STAMP}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${SFX_WAV_DIR}
  COMMAND $<TARGET_FILE:sfxgen> ${SFX_WAV_DIR}
  COMMAND ${CMAKE_COMMAND} -E touch ${SFX_STAMP}
  DEPENDS sfxgen
  COMMENT "Synthesizing the sound effects")
foreach(bank q47menu.pwf gyrfin.pwf CAMP01.PWF CAMP02.PWF)
  set(list ${CMAKE_CURRENT_LIST_DIR}/${bank}.txt)
  add_custom_command(OUTPUT ${GYRFIN_GAME_DIR}/${bank}
    COMMAND $<TARGET_FILE:pwfpack> ${list} ${SFX_WAV_DIR} ${GYRFIN_GAME_DIR}/${bank}
    DEPENDS pwfpack ${list} ${SFX_STAMP}
    COMMENT "Building the sound bank ${bank}")
  list(APPEND GYRFIN_DATA_OUTPUTS ${GYRFIN_GAME_DIR}/${bank})
endforeach()
# The menus' interface sounds come from the archive, like the menu pictures.
list(APPEND GYRFIN_ARCHIVE_MEMBERS ${GYRFIN_GAME_DIR}/q47menu.pwf)
