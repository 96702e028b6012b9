# Rewrites the image files of sim/sample-fw, which are kept in the tree:
#   cmake -P sim/tools/make-sample-images.cmake
# Against the versions installed per sim/sample-fw/adapters.txt, most images are newer,
# some equal and exactly one (sg1-nvm.img) older.

include(${CMAKE_CURRENT_LIST_DIR}/make-image.cmake)
set(dir ${CMAKE_CURRENT_LIST_DIR}/../sample-fw)

function(sample file type version)
  sim_make_text_image("${dir}/${file}" "${type}" "${version}"
                      "Simulated ${type} firmware ${version} (${file}); no hardware is touched.\n")
endfunction()

sample(sx2-nvm.img "NVM" 4.20.0)
sample(sx2-bootrom.img "Boot ROM" 1.5.0)
sample(sx2-uefi.img "UEFI driver" 2.3.0)
sample(sg1-nvm.img "NVM" 1.7.5)
sample(sg1-bootrom.img "Boot ROM" 3.1.0)
sample(sl1-nvm.img "NVM" 0.9.0)
sample(sl1-bootrom.img "Boot ROM" 0.5.0)
