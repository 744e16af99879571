# Terrain: terrgen makes region 1's height, water and shadow maps, depth
# tiles and REF files from region1.txt, with the textures in the colours of
# the region's day palette; and the sky's cloud texture and the "network
# busy" icon. All lie loose in the game folder.
set(TERRAIN_SRC ${CMAKE_CURRENT_LIST_DIR})
set(TERRAIN_REGION1 depth01.pcx water01.bmp shadow01.pcx bin01.bin ref01.ref DM01.REF CTF01.REF)
set(TERRAIN_OUTPUTS "")
foreach(f ${TERRAIN_REGION1})
  list(APPEND TERRAIN_OUTPUTS ${GYRFIN_GAME_DIR}/${f})
endforeach()
add_custom_command(OUTPUT ${TERRAIN_OUTPUTS}
  COMMAND $<TARGET_FILE:terrgen> region ${TERRAIN_SRC}/region1.txt ${GYRFIN_GAME_DIR}/pal0101.pcx ${GYRFIN_GAME_DIR}
  DEPENDS terrgen ${TERRAIN_SRC}/region1.txt ${GYRFIN_GAME_DIR}/pal0101.pcx
  COMMENT "Making region 1's terrain")
add_custom_command(OUTPUT ${GYRFIN_GAME_DIR}/sky5.pcx
  COMMAND $<TARGET_FILE:terrgen> sky 5 ${GYRFIN_GAME_DIR}/pal0101.pcx ${GYRFIN_GAME_DIR}/sky5.pcx
  DEPENDS terrgen ${GYRFIN_GAME_DIR}/pal0101.pcx
  COMMENT "Making the sky texture")
add_custom_command(OUTPUT ${GYRFIN_GAME_DIR}/NETBUSY.PCX
  COMMAND $<TARGET_FILE:terrgen> netbusy ${GYRFIN_GAME_DIR}/NETBUSY.PCX
  DEPENDS terrgen
  COMMENT "Drawing the network busy icon")
list(APPEND GYRFIN_DATA_OUTPUTS ${TERRAIN_OUTPUTS} ${GYRFIN_GAME_DIR}/sky5.pcx ${GYRFIN_GAME_DIR}/NETBUSY.PCX)
# The region art configuration: sky ramps, haze, smoke and space colours of
# every region and time of day, read by the level loader.
add_custom_command(OUTPUT ${GYRFIN_GAME_DIR}/ART.CFG
  COMMAND ${CMAKE_COMMAND} -E copy ${TERRAIN_SRC}/ART.CFG ${GYRFIN_GAME_DIR}/ART.CFG
  DEPENDS ${TERRAIN_SRC}/ART.CFG
  COMMENT "Copying the region art configuration")
list(APPEND GYRFIN_DATA_OUTPUTS ${GYRFIN_GAME_DIR}/ART.CFG)
