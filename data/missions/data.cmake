# Missions: orfbuild compiles each source into its mission file, loose in
# the game folder.
set(GYRFIN_MISSIONS C1M1 C1M2 C1M3 C1M4 C2M1 C2M2 C29M1 DM01 CTF01)
foreach(m ${GYRFIN_MISSIONS})
  set(out ${GYRFIN_GAME_DIR}/${m}.ORF)
  add_custom_command(OUTPUT ${out}
    COMMAND $<TARGET_FILE:orfbuild> ${CMAKE_CURRENT_LIST_DIR}/${m}.txt ${out}
    DEPENDS orfbuild ${CMAKE_CURRENT_LIST_DIR}/${m}.txt
    COMMENT "Building mission ${m}")
  list(APPEND GYRFIN_DATA_OUTPUTS ${out})
endforeach()
