# The movies: moviegen draws and scores each one and writes it as ".kdv"
# beside the game, where the movie wrapper looks for them first.
set(GYRFIN_MOVIES intro.kdv overview.kdv camp1.kdv camp2.kdv camp3.kdv camp4.kdv camp5.kdv camp6.kdv)
set(MOVIE_OUTPUTS "")
foreach(m ${GYRFIN_MOVIES})
  list(APPEND MOVIE_OUTPUTS ${GYRFIN_GAME_DIR}/${m})
endforeach()
add_custom_command(OUTPUT ${MOVIE_OUTPUTS}
  COMMAND $<TARGET_FILE:moviegen> ${GYRFIN_GAME_DIR}
  DEPENDS moviegen
  COMMENT "Making the movies")
list(APPEND GYRFIN_DATA_OUTPUTS ${MOVIE_OUTPUTS})
