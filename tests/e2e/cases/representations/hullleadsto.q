P.L --> P.done
E<> P.trap
