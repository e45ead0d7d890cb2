# The libraries below the widgets must never link Qt Widgets. Checked at
# configure time so that a stray dependency fails the build at once.
foreach(lib qv_util qv_setup qv_storage qv_import qv_explorer)
  if(TARGET ${lib})
    get_target_property(_libs ${lib} LINK_LIBRARIES)
    if(_libs)
      foreach(l ${_libs})
        if(l MATCHES "Widgets")
          message(FATAL_ERROR "${lib} links ${l}: libraries below the widgets must not")
        endif()
      endforeach()
    endif()
  endif()
endforeach()
