object F: TForm
  Width = $FFFFFFFFFFFFFFFFF
  Caption = #$110000
  X = 1e999
  Items = <
    item
      A = {0G}
    end>
end
