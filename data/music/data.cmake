# The songs: each score becomes a Standard MIDI File in the game folder,
# where the music player reads it by name (not from the archive).
set(GYRFIN_SONGS
  gmenu1.score=gmenu1.mid
  gmenu2.score=gmenu2.mid
  gmedal1.score=gmedal1.mid
  ggame1.score=ggame1.mid
  ggame2.score=ggame2.mid
  ggame3.score=ggame3.mid
  gwin.score=gwin.mid
  glose.score=GLOSE.MID)
foreach(pair ${GYRFIN_SONGS})
  string(REPLACE "=" ";" parts ${pair})
  list(GET parts 0 score)
  list(GET parts 1 song)
  add_custom_command(OUTPUT ${GYRFIN_GAME_DIR}/${song}
    COMMAND $<TARGET_FILE:midiwrite> ${CMAKE_CURRENT_LIST_DIR}/${score} ${GYRFIN_GAME_DIR}/${song}
    DEPENDS midiwrite ${CMAKE_CURRENT_LIST_DIR}/${score}
    COMMENT "Writing the song ${song}")
  list(APPEND GYRFIN_DATA_OUTPUTS ${GYRFIN_GAME_DIR}/${song})
endforeach()
