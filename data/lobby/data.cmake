# The lobby browser's pages: "startup.htm" and the pictures in the game
# folder (the browser looks for pictures there first), and the lobby
# service's own pages in game/lobby for tools/lobbyserver.py. The pictures
# are drawn by tools/lobbyart.py.
find_package(Python3 COMPONENTS Interpreter)
set(LOBBY_SRC ${CMAKE_CURRENT_LIST_DIR})
set(LOBBY_ART lobby_banner.pcx lobby_tile.pcx lobby_roundel.pcx)
set(LOBBY_PAGES index.htm games.htm join.htm)

add_custom_command(OUTPUT ${GYRFIN_GAME_DIR}/startup.htm
  COMMAND ${CMAKE_COMMAND} -E copy ${LOBBY_SRC}/startup.htm ${GYRFIN_GAME_DIR}/startup.htm
  DEPENDS ${LOBBY_SRC}/startup.htm)
list(APPEND GYRFIN_DATA_OUTPUTS ${GYRFIN_GAME_DIR}/startup.htm)

foreach(p ${LOBBY_PAGES})
  add_custom_command(OUTPUT ${GYRFIN_GAME_DIR}/lobby/${p}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${GYRFIN_GAME_DIR}/lobby
    COMMAND ${CMAKE_COMMAND} -E copy ${LOBBY_SRC}/pages/${p} ${GYRFIN_GAME_DIR}/lobby/${p}
    DEPENDS ${LOBBY_SRC}/pages/${p})
  list(APPEND GYRFIN_DATA_OUTPUTS ${GYRFIN_GAME_DIR}/lobby/${p})
endforeach()

if(Python3_Interpreter_FOUND)
  set(art_outputs "")
  set(art_copies "")
  foreach(a ${LOBBY_ART})
    list(APPEND art_outputs ${GYRFIN_GAME_DIR}/${a})
    list(APPEND art_copies COMMAND ${CMAKE_COMMAND} -E copy ${GYRFIN_GAME_DIR}/${a} ${GYRFIN_GAME_DIR}/lobby/${a})
    list(APPEND art_outputs ${GYRFIN_GAME_DIR}/lobby/${a})
  endforeach()
  add_custom_command(OUTPUT ${art_outputs}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${GYRFIN_GAME_DIR}/lobby
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/lobbyart.py ${GYRFIN_GAME_DIR}
    ${art_copies}
    DEPENDS ${CMAKE_SOURCE_DIR}/tools/lobbyart.py)
  list(APPEND GYRFIN_DATA_OUTPUTS ${art_outputs})
else()
  message(WARNING "python3 not found: the lobby's pictures are not made")
endif()
