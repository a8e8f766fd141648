E<> Bus.collision && Bus.y >= sigma
